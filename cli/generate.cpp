#include "cli/generate.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <thread>

#include "cli/batch.h"
#include "cli/output.h"
#include "res/sample.h"
#include "tiles/convert/engine.h"
#include "tiles/grid.h"
#include "tiles/paths.h"
#include "tiles/picture_formats.h"
#include "tiles/picture_source.h"
#include "tiles/read/open_picture.h"
#include "tiles/tile_layout.h"
#include "tiles/write/commit_group.h"
#include "tiles/write/output_file.h"
#include "tiles/write/palette_file.h"
#include "tiles/write/picture_writer.h"
#include "tiles/write/source_export.h"
#include "tiles/write/tile_map.h"

namespace cli {

void GenerateCommand::Declare(Command& command) {
    command.AddPositional(
        "PICTURE", pictures,
        tiles::PictureFormatNames() +
            " picture, recognised by its content; - is standard input. Non-interlaced PNG, "
            "baseline JPEG and uncompressed BMP are read as they decode; the others whole");
    command.AddSwitch("--sample", sample, "convert the built-in sample picture (236 \u00d7 191)");
    grid.Declare(command, "from the picture's size", true);
    matching.Declare(command);
    command.AddOption("-o,--output", datPath,
                      "write the packed tile bytes (.dat); - is standard output", "FILE");
    Option& listing = command.AddOption(
        "--listing", listingPath,
        "write the quat listing; - is standard output (default: standard output when no other "
        "output is named); with --out-dir it takes no FILE and writes DIR/NAME.txt",
        "FILE");
    listingOption = &listing;
    previewOption = &command.AddOption(
        "--preview", previewPath,
        "write the quantised picture: .png or .bmp by the extension (PNG to - and to names "
        "without one); with --out-dir DIR/NAME.png",
        "FILE");
    DeclareUnique(command);
    exportPaletteOption = &command.AddOption(
        "--export-palette", exportPalettePath,
        "write the palette in use; the format by the extension: .gpl, .pal, .act or .hex; with "
        "--out-dir DIR/NAME.gpl. Needs no picture when --palette or --palette-file gives the "
        "colours",
        "FILE");
    maxMemoryOption = &command.AddOption(
        "--max-memory", maxMemoryText,
        "most MiB a picture decoded whole (GIF, TGA, PNM, compressed BMP) may take, and what a "
        "run holds whole: output walked y-then-x into a pipe, --c-array and --asm text; "
        "in a batch, outputs waiting to be written take what is left, up to 8 MiB "
        "(default: " +
            std::to_string(tiles::Limits{}.memoryBudget >> 20) + ")",
        "MIB");
    cArrayOption = &command.AddOption(
        "--c-array", cArrayPath,
        "write the packed bytes as C: a header with an include guard, the enum NAME_tiles_x, "
        "NAME_tiles_y, NAME_size and static const uint8_t NAME[], which any number of files "
        "may include; with --c-header, the one definition const uint8_t NAME[] for a .c file; "
        "with --out-dir DIR/NAME.h (DIR/NAME.c with --c-header)",
        "FILE");
    cHeaderOption = &command.AddOption(
        "--c-header", cHeaderPath,
        "with --c-array FILE.c, write the header that goes with it: the include guard, the "
        "enum and extern const uint8_t NAME[NAME_size]; with --out-dir DIR/NAME.h",
        "FILE");
    asmOption = &command.AddOption(
        "--asm", asmPath,
        "write the packed bytes as assembler rows under the label NAME:, then NAME_end: and "
        "the constant NAME_size; with --out-dir DIR/NAME.inc (DIR/NAME.s for gas)",
        "FILE");
    command.AddOption("--symbol", symbol,
                      "the NAME of --c-array and --asm (default: from each file's name, with _ "
                      "after a C keyword)",
                      "NAME");
    command.AddOption("--asm-dialect", asmDialect,
                      "the text of --asm, named after the assembler it is checked with: rgbasm "
                      "(db $NN, DEF NAME_size EQU N), pasmo (db, NAME_size EQU N; also "
                      "sjasmplus, wla-dx), z80asm (db, NAME_size: EQU N), ca65 and 64tass "
                      "(.byte $NN, NAME_size = N; also vasm), gas (GNU as: .byte 0xNN, /* */ "
                      "comments, .section .rodata and .global); db and .byte are older names "
                      "of pasmo and ca65 (default: db)",
                      "DIALECT");
    regionOption = &command.AddOption(
        "--region", regionText,
        "convert only the X,Y,W,H rectangle of the picture: the grid starts at (X, Y) and the "
        "tile counts follow from W and H unless -x or -y give them",
        "X,Y,W,H");
    command.AddOption("--out-dir", outDir,
                      "convert every PICTURE given into DIR/NAME.dat and the other outputs named "
                      "without a FILE into DIR/NAME.EXT, NAME being the picture's name without its "
                      "extension; DIR is made when missing, with its parents. A value of an "
                      "output that starts with . names its EXT (--listing .inc). A file "
                      "NAME.corvane beside a picture holds options for that picture alone",
                      "DIR");
    jobsOption = &command.AddOption(
        "--jobs", jobsText,
        "with --out-dir, convert this many pictures at once (default: the number of processors)",
        "N");
    command.AddSwitch("--trust-header", trustHeader,
                      "read a picture even when its header claims more pixels than its file could "
                      "hold (default: refuse it)");
    transparentOption = &command.AddOption(
        "--transparent", transparentText,
        "fully transparent pixels (and the transparent entry of an indexed PNG or GIF) take "
        "Color #INDEX, 1 to 4, and no opaque pixel does (default: alpha is ignored)",
        "INDEX");
    alphaThresholdOption = &command.AddOption(
        "--alpha-threshold", alphaThresholdText,
        "with --transparent, pixels whose alpha is below N, 1 to 255, are transparent (default: "
        "1, only alpha 0; partly transparent pixels count as opaque, with a warning)",
        "N");
    command.AddSwitch("--strict", strict,
                      "fail, writing nothing, unless every pixel is one of the four colours "
                      "exactly; the message counts the others and shows the first few");
    command.AddSwitch("-v,--verbose", verbose,
                      "report per colour index its pixels and the worst fit with its place");
    command.AddSwitch("-q,--quiet", quiet,
                      "print no summary line and no warning of transparent pixels taken as "
                      "opaque (other warnings and errors still show)");
    // In a batch these outputs name no file: a word after them that is no option is a picture.
    for (const Option* option : {listingOption, previewOption, exportPaletteOption, cArrayOption,
                                 cHeaderOption, asmOption})
        const_cast<Option*>(option)->valueOptional = true;
}

std::string GenerateCommand::Help(const Command& command) const {
    const std::string program = kProgram;
    return FormatHelp(command,
                      program + " generate PICTURE|-|--sample [OPTIONS]\n       " + program +
                          " generate PICTURE... --out-dir DIR [--listing] [--preview] [--c-array]\n"
                          "                   [--c-header] [--asm] [--export-palette] [--jobs N] "
                          "[OPTIONS]\n       " +
                          program +
                          " generate --palette COLOURS|--palette-file FILE "
                          "--export-palette FILE",
                      "Any one output may be - (standard output). Outputs are checked before the\n"
                      "first byte and files replaced only when the whole run succeeds.\n"
                      "@FILE anywhere on the command line stands for the options and arguments in\n"
                      "FILE, one a line ('--name VALUE' or '--name=VALUE' on one line too); lines\n"
                      "starting with # are comments.\n");
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "X,Y,W,H" as four whole numbers, W and H at least 1.
std::optional<tiles::Region> ParseRegion(const std::string& text) {
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != 4) return std::nullopt;
    std::vector<std::string> ignored;
    int values[4];
    for (int k = 0; k < 4; ++k) {
        auto n = ParseNumber(parts[k], "", k < 2 ? 0 : 1, 2147483647, ignored);
        if (!n) return std::nullopt;
        values[k] = int(*n);
    }
    return tiles::Region{values[0], values[1], values[2], values[3]};
}

}  // namespace

bool GenerateCommand::PaletteOnly() const {
    const bool paletteGiven =
        (!grid.palette.empty() && grid.palette != "picture" && grid.palette != "auto") ||
        !grid.paletteFile.empty();
    return pictures.empty() && !sample && outDir.empty() && !exportPalettePath.empty() && !unique &&
           !flips && paletteGiven && datPath.empty() && listingPath.empty() &&
           previewPath.empty() && cArrayPath.empty() && cHeaderPath.empty() && asmPath.empty();
}

std::vector<std::string> GenerateCommand::Check() {
    std::vector<std::string> problems;
    warningsQuiet = quiet;
    // In a batch the outputs name no file: an extension, or nothing for their usual one; any
    // other word after them is a picture.
    struct BatchOutput {
        const Option* option;
        std::string* path;
        std::string* ext;
        std::string usual;
        std::vector<std::string> allowed;  // empty: any extension
    };
    const bool gas = asmDialect == "gas";
    const std::vector<BatchOutput> batch{
        {listingOption, &listingPath, &batchOutputs.listing, ".txt", {}},
        {previewOption, &previewPath, &batchOutputs.preview, ".png", {".png", ".bmp"}},
        {cArrayOption,
         &cArrayPath,
         &batchOutputs.cArray,
         cHeaderOption->count > 0 ? ".c" : ".h",
         {}},
        {cHeaderOption, &cHeaderPath, &batchOutputs.cHeader, ".h", {}},
        {asmOption, &asmPath, &batchOutputs.asmSource, gas ? ".s" : ".inc", {}},
        {exportPaletteOption,
         &exportPalettePath,
         &batchOutputs.palette,
         ".gpl",
         {".gpl", ".pal", ".act", ".hex"}}};
    if (!outDir.empty()) {
        std::vector<std::pair<std::string, std::string>> taken{{".dat", "-o"}};
        for (const BatchOutput& out : batch) {
            if (out.option->count == 0) continue;
            std::string& value = *out.path;
            const bool isExt =
                value.size() > 1 && value[0] == '.' && value.find('/') == std::string::npos;
            if (!value.empty() && !isExt) pictures.insert(pictures.begin(), value);
            *out.ext = isExt ? value : out.usual;
            value.clear();
            if (!out.allowed.empty() &&
                std::none_of(out.allowed.begin(), out.allowed.end(),
                             [&](const std::string& e) { return EqualNoCase(e, *out.ext); }))
                problems.push_back(out.option->Name() + " " + QuoteValue(*out.ext) +
                                   ": the extension must be one of " + [&] {
                                       std::string list;
                                       for (const std::string& e : out.allowed)
                                           list += (list.empty() ? "" : ", ") + e;
                                       return list;
                                   }());
            for (const auto& [ext, option] : taken)
                if (EqualNoCase(ext, *out.ext))
                    problems.push_back(option + " and " + out.option->Name() +
                                       " would both write DIR/NAME" + *out.ext +
                                       ": give one another extension");
            taken.emplace_back(*out.ext, out.option->Name());
        }
        if (!datPath.empty())
            problems.push_back(
                "-o names one file: with --out-dir the packed bytes go to "
                "DIR/NAME.dat");
        if (sample) problems.push_back("--sample cannot go with --out-dir: name the pictures");
        for (const std::string& p : pictures)
            if (p == "-") problems.push_back("standard input (-) cannot go with --out-dir");
        if (pictures.empty() && !sample)
            problems.push_back("no picture given: --out-dir converts the pictures named");
    } else {
        if (pictures.empty() && !sample && !PaletteOnly())
            problems.push_back(
                "no picture given: name one, or use --sample for the built-in sample");
        if (pictures.size() > 1)
            problems.push_back(std::to_string(pictures.size()) +
                               " pictures given: one at a time, or many with --out-dir DIR");
        for (const BatchOutput& out : batch)
            if (out.option->count > 0 && out.path->empty())
                problems.push_back(out.option->Name() + " needs a FILE" +
                                   (out.option == listingOption || out.option == previewOption
                                        ? " (or - for standard output)"
                                        : ""));
        if (jobsOption->count > 0) problems.push_back("--jobs goes with --out-dir");
    }
    if (!pictures.empty() && sample)
        problems.push_back("--sample and a picture both given: choose one");
    if (cHeaderOption->count > 0 && cArrayOption->count == 0)
        problems.push_back(
            "--c-header goes with --c-array: the header declares the array that "
            "--c-array defines");
    if (!previewPath.empty() && !WrittenPictureFormat(previewPath))
        problems.push_back("--preview " + QuotePath(previewPath) +
                           ": the preview is written as .png or .bmp (or PNG to - and to names "
                           "without an extension)");
    if (regionOption->count > 0) {
        region = ParseRegion(regionText);
        if (!region)
            problems.push_back("invalid value for --region: " + QuoteValue(regionText) +
                               " (X,Y,W,H: four whole numbers, W and H at least 1)");
    }
    // A batch asks the system for the number of processors only when --jobs does not say.
    if (!outDir.empty() && jobsOption->count == 0)
        jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (jobsOption->count > 0)
        if (auto n = ParseNumber(jobsText, "--jobs", 1, 1024, problems)) jobs = int(*n);
    if (!pictures.empty()) picture = pictures.front();
    for (std::string& p : grid.Check()) problems.push_back(std::move(p));
    for (std::string& p : matching.Check()) problems.push_back(std::move(p));
    std::vector<std::string> inputs = pictures;
    if (!grid.paletteFile.empty()) inputs.push_back(grid.paletteFile);
    for (std::string& p : CheckOutputNames(inputs, {{"-o", datPath},
                                                    {"--listing", listingPath},
                                                    {"--preview", previewPath},
                                                    {"--c-array", cArrayPath},
                                                    {"--c-header", cHeaderPath},
                                                    {"--asm", asmPath},
                                                    {"--export-palette", exportPalettePath},
                                                    {"--map", mapPath},
                                                    {"--map-listing", mapListingPath}}))
        problems.push_back(std::move(p));
    CheckUnique(problems);
    if (maxMemoryOption->count > 0)
        if (auto mib = ParseNumber(maxMemoryText, "--max-memory", 1, UINT64_MAX >> 20, problems))
            grid.limits.memoryBudget = *mib << 20;
    grid.limits.checkPlausible = !trustHeader;
    if (transparentOption->count > 0)
        if (auto k = ParseNumber(transparentText, "--transparent", 1, 4, problems))
            transparency.index = int(*k) - 1;
    if (alphaThresholdOption->count > 0) {
        if (auto n = ParseNumber(alphaThresholdText, "--alpha-threshold", 1, 255, problems))
            transparency.threshold = int(*n);
        if (transparentOption->count == 0)
            problems.push_back("--alpha-threshold goes with --transparent INDEX");
    }
    if (!symbol.empty() && (!tiles::IsSymbol(symbol) || tiles::IsKeyword(symbol)))
        problems.push_back("invalid value for --symbol: " + QuoteValue(symbol) +
                           " (a C identifier: a letter or _, then letters, digits and _, and "
                           "no keyword)");
    if (!tiles::ParseAsmDialect(asmDialect))
        problems.push_back("invalid value for --asm-dialect: " + QuoteValue(asmDialect) +
                           " (rgbasm, pasmo, z80asm, ca65, 64tass or gas)");
    if (!exportPalettePath.empty() && !tiles::PaletteFormatForPath(exportPalettePath))
        problems.push_back("--export-palette " + QuotePath(exportPalettePath) +
                           ": the name must end in .gpl, .pal, .act or .hex");
    return problems;
}

int GenerateCommand::Execute() {
    const std::size_t warnings = WarningCount();
    if (auto error = grid.ReadPaletteFile()) {
        ReportMessage(*error);
        return kExitFailure;
    }
    if (WarningsFailed(warnings)) return kExitFailure;
    if (!outDir.empty()) return RunBatch(*this);
    if (PaletteOnly()) {
        std::string error;
        const std::vector<std::string> texts = Sources().Format({}, 0, 0, error);
        return WriteOutputs({{exportPalettePath, texts.at(0)}}) ? 0 : kExitFailure;
    }
    return Convert();
}

SourceOutputs GenerateCommand::Sources() const {
    return {cArrayPath, cHeaderPath, asmPath,          exportPalettePath,
            symbol,     asmDialect,  grid.rasterOrder, grid.colors};
}

std::vector<std::string> SourceOutputs::Format(std::string_view data, int xTiles, int yTiles,
                                               std::string& error,
                                               std::span<const std::uint16_t> map) const {
    std::vector<std::string> texts;
    const tiles::Grid sourceGrid{xTiles, yTiles, order};
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(data.data()),
                                              data.size()};
    if (!cArrayPath.empty()) {
        if (data.empty()) {
            error = QuotePath(cArrayPath) + ": the grid holds no tiles, and C has no empty array";
            return {};
        }
        const std::string name = symbol.empty() ? tiles::SymbolFromPath(cArrayPath) : symbol;
        if (cHeaderPath.empty()) {
            texts.push_back(
                tiles::FormatCArray(bytes, name, sourceGrid, tiles::CLinkage::Static, {}, map));
        } else {
            texts.push_back(tiles::FormatCArray(bytes, name, sourceGrid,
                                                tiles::CLinkage::Definition,
                                                tiles::FileName(cHeaderPath), map));
            texts.push_back(tiles::FormatCHeader(data.size(), name, sourceGrid, map));
        }
    }
    if (!asmPath.empty()) {
        const tiles::AsmDialect dialect = *tiles::ParseAsmDialect(asmDialect);
        texts.push_back(tiles::FormatAsm(bytes,
                                         symbol.empty() ? tiles::SymbolFromPath(asmPath) : symbol,
                                         sourceGrid, dialect, map));
    }
    if (!exportPalettePath.empty())
        texts.push_back(tiles::FormatPaletteFile(colors,
                                                 *tiles::PaletteFormatForPath(exportPalettePath),
                                                 tiles::FileStem(exportPalettePath)));
    return texts;
}

// As the memory budget counts them: 7 characters a byte for C, 5 for assembler, 12 a map
// entry, and a little for the lines around them.
std::uint64_t SourceOutputs::TextBytes(std::uint64_t dataBytes, std::uint64_t mapEntries) const {
    const std::uint64_t perByte = (cArrayPath.empty() ? 0 : 7) + (asmPath.empty() ? 0 : 5);
    const std::uint64_t perEntry = cArrayPath.empty() && asmPath.empty() ? 0 : 12;
    return dataBytes * perByte + mapEntries * perEntry + (64 << 10);
}

bool GenerateCommand::ConversionWarnings() {
    const std::size_t before = WarningCount();
    const std::string name = QuotePath(sample ? res::kSampleName : picture);
    const std::uint64_t partly = m_seen.partlyTransparent, transparent = m_seen.transparent;
    if (partly > 0 && alphaThresholdOption->count == 0)
        ReportWarning(name + ": " + std::to_string(partly) +
                      (partly == 1 ? " pixel is" : " pixels are") +
                      " partly transparent and counted as opaque; --alpha-threshold N makes "
                      "those with alpha below N transparent");
    // -q keeps this one quiet: a picture drawn on a transparent background that is meant to
    // be converted as it is stored says so every time otherwise.
    if (transparent > 0 && (!warningsQuiet || WarningsAreErrors()))
        ReportWarning(name + ": " + std::to_string(transparent) +
                      (transparent == 1 ? " pixel is" : " pixels are") + " transparent and take" +
                      (transparent == 1 ? "s" : "") + " the colour stored under " +
                      (transparent == 1 ? "it" : "them") +
                      "; --transparent INDEX gives them a colour index of their own");
    return !WarningsFailed(before);
}

int GenerateCommand::Run() {
    const std::string name = sample ? res::kSampleName : picture;
    std::unique_ptr<tiles::PictureSource> source;
    try {
        source = OpenSource();
    } catch (const tiles::LoadError& e) {
        ReportLoadError(TrueCause(e));
        return kExitFailure;
    } catch (const RegionOutside& e) {
        ReportError(name, e.what());
        return kExitFailure;
    }

    const tiles::Grid tileGrid{grid.xTiles.value_or(tiles::TilesFor(source->Width())),
                               grid.yTiles.value_or(tiles::TilesFor(source->Height())),
                               grid.rasterOrder};
    // With unique tiles the summary counts the longs written, known at the end.
    if (!quiet && !unique)
        PrintToError(tiles::FormatTileSummary(tileGrid.xTiles, tileGrid.yTiles) + "\n");
    auto gridFailed = [&](const std::string& path, const std::string& reason) {
        ReportError(path, "Failed to create image...  Aborting...", reason);
        return kExitFailure;
    };
    // A grid without tiles gives an empty .dat and listing, but no picture.
    const bool hasPixels = tiles::HasPixels(tileGrid);
    if (hasPixels) {
        try {
            tiles::CheckGrid(tileGrid, grid.limits);
        } catch (const tiles::GridError& e) {
            return gridFailed(name, e.describe());
        }
        if (auto problem = BandMemoryProblem(tileGrid.xTiles, source->Width(), grid.limits,
                                             matching.matching.DiffusesError()))
            return gridFailed(name, *problem);
    } else {
        std::string extraError;
        Sources().Format({}, tileGrid.xTiles, tileGrid.yTiles, extraError);
        if (!extraError.empty()) {
            ReportMessage(extraError);
            return kExitFailure;
        }
        if (!previewPath.empty()) return gridFailed(previewPath, "the grid holds no pixels");
    }

    // Every output is checked and staged before the first byte; each problem is reported.
    auto ownedSet = std::make_unique<tiles::OutputSet>();
    tiles::OutputSet& set = *ownedSet;
    if (!syncFolders) set.SyncFoldersLater();
    // In a batch the outputs wait in memory and are written on the group's thread while the next
    // picture converts; the room is narrowed to what the budget leaves once that is known.
    if (commitGroup) set.KeepInMemory(commitGroup->KeepFor(grid.limits.memoryBudget));
    bool staged = true;
    auto stage = [&](const std::string& path) -> tiles::OutputFile* {
        try {
            return &set.Add(path);
        } catch (const tiles::FileError& e) {
            ReportFileError(e);
            staged = false;
            return nullptr;
        }
    };
    tiles::TileOutputs outputs;
    if (!datPath.empty()) outputs.data = stage(datPath);
    if (!listingPath.empty()) outputs.listing = stage(listingPath);
    tiles::OutputFile* previewFile = previewPath.empty() ? nullptr : stage(previewPath);
    tiles::OutputFile* mapFile = mapPath.empty() ? nullptr : stage(mapPath);
    tiles::OutputFile* mapListingFile = mapListingPath.empty() ? nullptr : stage(mapListingPath);
    // The outputs formatted from all the packed bytes at once, in SourceOutputs' order.
    std::vector<tiles::OutputFile*> extraFiles;
    for (const std::string* path : {&cArrayPath, &cHeaderPath, &asmPath, &exportPalettePath})
        if (!path->empty()) extraFiles.push_back(stage(*path));
    if (datPath.empty() && listingPath.empty() && previewPath.empty() && extraFiles.empty() &&
        mapPath.empty() && mapListingPath.empty())
        outputs.listing = stage("-");
    if (!staged) return kExitFailure;

    // Held whole: an output walked Y then X into a pipe (which cannot be written out of order),
    // and for C and assembler the packed bytes and about 6 and 5 characters a byte of text.
    const bool scattered = tileGrid.order == tiles::RasterOrder::YThenX && tileGrid.xTiles > 1;
    std::uint64_t heldPerTile = 0;
    if (outputs.data && scattered && !outputs.data->Seekable()) heldPerTile += tiles::kTileBytes;
    if (outputs.listing && scattered && !outputs.listing->Seekable())
        heldPerTile += tiles::kListingTileBytes;
    if (!cArrayPath.empty() || !asmPath.empty()) heldPerTile += tiles::kTileBytes;
    if (!cArrayPath.empty()) heldPerTile += 7 * tiles::kTileBytes;
    if (!asmPath.empty()) heldPerTile += 5 * tiles::kTileBytes;
    // Unique tiles: a cell's number and its map entry, at worst a kept tile and its slots in
    // the table, and the map listing's 12 characters an entry.
    if (unique) heldPerTile += 4 + 2 + tiles::kTileBytes + 32;
    if (unique && (!mapListingPath.empty() || !cArrayPath.empty() || !asmPath.empty()))
        heldPerTile += 12;
    // A picture that is not read as it decodes is held whole, 4 bytes a pixel, beside the band;
    // standard input read more than once is held too, as it came.
    const std::uint64_t wholePicture =
        (source->Streams() ? 0
                           : 4 * std::uint64_t(source->Width()) * std::uint64_t(source->Height())) +
        m_file->KeptBytes();
    const std::uint64_t tileCount = std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles);
    if (hasPixels)
        if (auto problem =
                HeldMemoryProblem(tileCount, heldPerTile, wholePicture, tileGrid.xTiles,
                                  source->Width(), grid.limits, matching.matching.DiffusesError()))
            return gridFailed(name, *problem);
    if (commitGroup)
        set.KeepInMemory(commitGroup->KeepFor(
            hasPixels
                ? HeldMemoryRoom(tileCount, heldPerTile, wholePicture, tileGrid.xTiles,
                                 source->Width(), grid.limits, matching.matching.DiffusesError())
                : grid.limits.memoryBudget));

    try {
        std::unique_ptr<tiles::PackedPictureWriter> preview;
        if (previewFile) {
            preview = std::make_unique<tiles::PackedPictureWriter>(
                *previewFile, tiles::PictureFormatFor(previewPath),
                static_cast<int>(tiles::GridPixels(tileGrid.xTiles)),
                static_cast<int>(tiles::GridPixels(tileGrid.yTiles)), grid.colors);
            outputs.preview = preview.get();
        }
        std::string data;
        if (!cArrayPath.empty() || !asmPath.empty()) outputs.dataInMemory = &data;
        tiles::StreamSettings settings;
        settings.threads = threads;
        std::optional<tiles::UniqueTiles> uniqueTiles;
        if (unique)
            outputs.unique = &uniqueTiles.emplace(
                tileGrid, flips, WritesMap() ? tiles::kMapTiles - mapBase : 0, mapBase);
        if (hasPixels)
            m_seen = tiles::StreamTiles(*source, tileGrid,
                                        tiles::PaletteTable(grid.colors, transparency), outputs,
                                        settings, matching.matching);
        // Nothing is written from a picture that another program wrote while it was read.
        m_file->CheckUnchanged();
        std::vector<std::uint16_t> map;
        if (unique) {
            if (WritesMap()) map = uniqueTiles->Map(mapBase);
            if (mapFile) mapFile->Write(tiles::FormatMapBytes(map));
            if (mapListingFile) mapListingFile->Write(tiles::FormatMapListing(map, tileGrid));
            if (!quiet)
                PrintToError(tiles::FormatTileSummary(tileGrid.xTiles, tileGrid.yTiles,
                                                      16 * std::uint64_t(uniqueTiles->Count())) +
                             "\n" +
                             tiles::FormatUniqueSummary(
                                 uniqueTiles->Count(),
                                 std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles),
                                 flips, uniqueTiles->Mirrored()) +
                             "\n");
        }

        if (!ConversionWarnings()) return kExitFailure;
        // Their text is made on the group's thread in a batch, where it fits in what the set
        // may still keep in memory and that thread keeps up, else here.
        const SourceOutputs sources = Sources();
        const int xTiles = tileGrid.xTiles, yTiles = tileGrid.yTiles;
        const std::uint64_t textBytes = data.size() + sources.TextBytes(data.size(), map.size());
        auto writeSources = [sources, extraFiles, xTiles, yTiles](const std::string& packed,
                                                                  const auto& entries) {
            std::string ignored;  // only an empty grid has one, refused above
            const std::vector<std::string> texts =
                sources.Format(packed, xTiles, yTiles, ignored, entries);
            for (std::size_t k = 0; k < texts.size() && k < extraFiles.size(); ++k)
                extraFiles[k]->Write(texts[k]);
        };
        if (commitGroup && !extraFiles.empty() && textBytes <= set.KeepRoomLeft() &&
            commitGroup->CaughtUp()) {
            auto kept = std::make_shared<std::pair<std::string, std::vector<std::uint16_t>>>(
                std::move(data), std::move(map));
            commitGroup->Take(
                std::move(ownedSet), commitTag,
                [kept, writeSources] { writeSources(kept->first, kept->second); }, textBytes);
            return 0;
        }
        writeSources(data, map);
        if (commitGroup)
            commitGroup->Take(std::move(ownedSet), commitTag);
        else
            set.Commit();
    } catch (const tiles::LoadError& e) {
        ReportLoadError(TrueCause(e));
        return kExitFailure;
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
        return kExitFailure;
    } catch (const tiles::TileSetError& e) {
        ReportError(name, e.what());
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        // Within the limits, but more than this machine could give.
        return gridFailed(name, "a grid of " + std::to_string(tileGrid.xTiles) + " \u00d7 " +
                                    std::to_string(tileGrid.yTiles) +
                                    " tiles needs more memory than is available; a lower "
                                    "--max-memory refuses such a run before it starts");
    }
    return 0;
}

}  // namespace cli
