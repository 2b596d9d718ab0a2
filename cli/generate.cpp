#include "cli/generate.h"

#include <memory>
#include <new>
#include <thread>

#include "cli/batch.h"
#include "cli/output.h"
#include "res/sample.h"
#include "tiles/grid.h"
#include "tiles/output_file.h"
#include "tiles/palette_file.h"
#include "tiles/paths.h"
#include "tiles/picture_source.h"
#include "tiles/picture_writer.h"
#include "tiles/source_export.h"
#include "tiles/tile_encoder.h"
#include "tiles/tile_stream.h"

namespace cli {

void GenerateCommand::Declare(Command& command) {
    command.AddPositional(
        "PICTURE", pictures,
        "BMP, JPEG, PNG, GIF, TGA or PNM picture, recognised by its content; - is "
        "standard input. Non-interlaced PNG, baseline JPEG and uncompressed BMP "
        "are read as they decode; the others whole");
    command.AddSwitch("--sample", sample, "convert the built-in sample picture (236 \u00d7 191)");
    grid.Declare(command, "from the picture's size", true);
    command.AddOption("-o,--output", datPath,
                      "write the packed tile bytes (.dat); - is standard output", "FILE");
    Option& listing = command.AddOption(
        "--listing", listingPath,
        "write the quat listing; - is standard output (default: standard output when no other "
        "output is named); with --out-dir it takes no FILE and writes DIR/NAME.txt",
        "FILE");
    listing.valueOptional = true;
    listingOption = &listing;
    command.AddOption("--preview", previewPath, "write the quantised picture as PNG", "FILE");
    command.AddOption("--export-palette", exportPalettePath,
                      "write the palette in use; the format by the extension: .gpl, .pal, .act "
                      "or .hex",
                      "FILE");
    maxMemoryOption = &command.AddOption(
        "--max-memory", maxMemoryText,
        "most MiB a picture decoded whole (GIF, TGA, PNM, compressed BMP) may take, and what a "
        "run holds whole: output walked y-then-x into a pipe, --c-array and --asm text "
        "(default: " +
            std::to_string(tiles::Limits{}.memoryBudget >> 20) + ")",
        "MIB");
    command.AddOption("--c-array", cArrayPath,
                      "write the packed bytes as C source: const uint8_t NAME[] with NAME_tiles_x "
                      "and NAME_tiles_y",
                      "FILE");
    command.AddOption(
        "--asm", asmPath,
        "write the packed bytes as assembler data rows under the label NAME:", "FILE");
    command.AddOption("--symbol", symbol,
                      "the NAME of --c-array and --asm (default: from each file's name)", "NAME");
    command.AddOption("--asm-dialect", asmDialect,
                      "the directive of --asm rows: db (rgbasm, wla-dx, sjasmplus) or .byte "
                      "(ca65, 64tass, vasm); bytes are $NN (default: db)",
                      "DIALECT");
    command.AddOption("--out-dir", outDir,
                      "convert every PICTURE given into DIR/NAME.dat (and DIR/NAME.txt with "
                      "--listing), NAME being the picture's name without its extension",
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
                      "print no summary line (warnings and errors still show)");
}

std::string GenerateCommand::Help(const Command& command) const {
    const std::string program = kProgram;
    return FormatHelp(command,
                      program + " generate PICTURE|-|--sample [OPTIONS]\n       " + program +
                          " generate PICTURE... --out-dir DIR [--listing] [--jobs N] [OPTIONS]",
                      "Any one output may be - (standard output). Outputs are checked before the\n"
                      "first byte and files replaced only when the whole run succeeds.\n");
}

std::vector<std::string> GenerateCommand::Check() {
    std::vector<std::string> problems;
    if (pictures.empty() && !sample)
        problems.push_back("no picture given: name one, or use --sample for the built-in sample");
    if (!pictures.empty() && sample)
        problems.push_back("--sample and a picture both given: choose one");
    if (!outDir.empty()) {
        // In a batch --listing names no file, so a name after it is a picture.
        if (!listingPath.empty()) pictures.insert(pictures.begin(), listingPath);
        listingPath.clear();
        for (const auto& [path, option] : {std::pair{datPath, "-o"},
                                           {previewPath, "--preview"},
                                           {cArrayPath, "--c-array"},
                                           {asmPath, "--asm"},
                                           {exportPalettePath, "--export-palette"}})
            if (!path.empty())
                problems.push_back(std::string(option) +
                                   " names one file: with --out-dir the outputs are DIR/NAME.dat "
                                   "and, with --listing, DIR/NAME.txt");
        if (sample) problems.push_back("--sample cannot go with --out-dir: name the pictures");
        for (const std::string& p : pictures)
            if (p == "-") problems.push_back("standard input (-) cannot go with --out-dir");
    } else {
        if (pictures.size() > 1)
            problems.push_back(std::to_string(pictures.size()) +
                               " pictures given: one at a time, or many with --out-dir DIR");
        if (listingOption->count > 0 && listingPath.empty())
            problems.push_back("--listing needs a FILE (or - for standard output)");
        if (jobsOption->count > 0) problems.push_back("--jobs goes with --out-dir");
    }
    // A batch asks the system for the number of processors only when --jobs does not say.
    if (!outDir.empty() && jobsOption->count == 0)
        jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (jobsOption->count > 0)
        if (auto n = ParseNumber(jobsText, "--jobs", 1, 1024, problems)) jobs = int(*n);
    if (!pictures.empty()) picture = pictures.front();
    for (std::string& p : grid.Check()) problems.push_back(std::move(p));
    std::vector<std::string> inputs = pictures;
    if (!grid.paletteFile.empty()) inputs.push_back(grid.paletteFile);
    for (std::string& p : CheckOutputNames(inputs, {{"-o", datPath},
                                                    {"--listing", listingPath},
                                                    {"--preview", previewPath},
                                                    {"--c-array", cArrayPath},
                                                    {"--asm", asmPath},
                                                    {"--export-palette", exportPalettePath}}))
        problems.push_back(std::move(p));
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
    if (!symbol.empty() && !tiles::IsSymbol(symbol))
        problems.push_back("invalid value for --symbol: " + QuoteValue(symbol) +
                           " (a C identifier: a letter or _, then letters, digits and _)");
    if (asmDialect != "db" && asmDialect != ".byte" && asmDialect != "byte")
        problems.push_back("invalid value for --asm-dialect: " + QuoteValue(asmDialect) +
                           " (db or .byte)");
    if (!exportPalettePath.empty() && !tiles::PaletteFormatForPath(exportPalettePath))
        problems.push_back("--export-palette " + QuotePath(exportPalettePath) +
                           ": the name must end in .gpl, .pal, .act or .hex");
    return problems;
}

int GenerateCommand::Execute() {
    if (auto error = grid.ReadPaletteFile()) {
        ReportMessage(*error);
        return kExitFailure;
    }
    if (!outDir.empty()) return RunBatch(*this);
    return Convert();
}

std::vector<Output> GenerateCommand::ExtraOutputs(std::string_view data, int xTiles, int yTiles,
                                                  std::string& error) {
    std::vector<Output> outputs;
    const tiles::SourceGrid sourceGrid{xTiles, yTiles, grid.rasterOrder};
    if (!cArrayPath.empty()) {
        if (data.empty()) {
            error = QuotePath(cArrayPath) + ": the grid holds no tiles, and C has no empty array";
            return {};
        }
        m_cArray = tiles::FormatCArray(
            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
            symbol.empty() ? tiles::SymbolFromPath(cArrayPath) : symbol, sourceGrid);
        outputs.push_back({cArrayPath, m_cArray});
    }
    if (!asmPath.empty()) {
        m_asm =
            tiles::FormatAsm({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                             symbol.empty() ? tiles::SymbolFromPath(asmPath) : symbol, sourceGrid,
                             asmDialect == "db" ? tiles::AsmDialect::Db : tiles::AsmDialect::Byte);
        outputs.push_back({asmPath, m_asm});
    }
    if (!exportPalettePath.empty()) {
        m_palette =
            tiles::FormatPaletteFile(m_colorsInUse, *tiles::PaletteFormatForPath(exportPalettePath),
                                     tiles::FileStem(exportPalettePath));
        outputs.push_back({exportPalettePath, m_palette});
    }
    return outputs;
}

int GenerateCommand::Run() {
    const std::string name = sample ? res::kSampleName : picture;
    std::unique_ptr<tiles::PictureSource> source;
    try {
        source = OpenSource();
    } catch (const tiles::LoadError& e) {
        ReportLoadError(e);
        return kExitFailure;
    }

    const tiles::Grid tileGrid{grid.xTiles.value_or(tiles::TilesFor(source->Width())),
                               grid.yTiles.value_or(tiles::TilesFor(source->Height())),
                               grid.rasterOrder};
    if (!quiet) PrintToError(tiles::FormatTileSummary(tileGrid.xTiles, tileGrid.yTiles) + "\n");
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
        if (auto problem = BandMemoryProblem(tileGrid.xTiles, source->Width(), grid.limits))
            return gridFailed(name, *problem);
    } else {
        std::string extraError;
        ExtraOutputs({}, tileGrid.xTiles, tileGrid.yTiles, extraError);
        if (!extraError.empty()) {
            ReportMessage(extraError);
            return kExitFailure;
        }
        if (!previewPath.empty()) return gridFailed(previewPath, "the grid holds no pixels");
    }

    // Every output is checked and staged before the first byte; each problem is reported.
    tiles::OutputSet set;
    if (!syncFolders) set.SyncFoldersLater();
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
    // The outputs formatted from all the packed bytes at once, in ExtraOutputs' order.
    std::vector<tiles::OutputFile*> extraFiles;
    for (const std::string* path : {&cArrayPath, &asmPath, &exportPalettePath})
        if (!path->empty()) extraFiles.push_back(stage(*path));
    if (datPath.empty() && listingPath.empty() && previewPath.empty() && extraFiles.empty())
        outputs.listing = stage("-");
    if (!staged) return kExitFailure;

    // Held whole: an output walked Y then X into a pipe (which cannot be written out of order),
    // and for C and assembler the packed bytes and about 6 and 5 characters a byte of text.
    const bool scattered = tileGrid.order == tiles::RasterOrder::YThenX && tileGrid.xTiles > 1;
    std::uint64_t heldPerTile = 0;
    if (outputs.data && scattered && !outputs.data->Seekable()) heldPerTile += tiles::kTileBytes;
    if (outputs.listing && scattered && !outputs.listing->Seekable())
        heldPerTile += tiles::kListingTileLength;
    if (!cArrayPath.empty() || !asmPath.empty()) heldPerTile += tiles::kTileBytes;
    if (!cArrayPath.empty()) heldPerTile += 7 * tiles::kTileBytes;
    if (!asmPath.empty()) heldPerTile += 5 * tiles::kTileBytes;
    // A picture that is not read as it decodes is held whole, 4 bytes a pixel, beside the band.
    const std::uint64_t wholePicture =
        source->Streams() ? 0
                          : 4 * std::uint64_t(source->Width()) * std::uint64_t(source->Height());
    if (hasPixels)
        if (auto problem = HeldMemoryProblem(
                std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles), heldPerTile,
                wholePicture, tileGrid.xTiles, source->Width(), grid.limits))
            return gridFailed(name, *problem);

    try {
        std::unique_ptr<tiles::PackedPictureWriter> preview;
        if (previewFile) {
            preview = std::make_unique<tiles::PackedPictureWriter>(
                *previewFile, tiles::PictureFormatFor(previewPath),
                static_cast<int>(tiles::GridPixels(tileGrid.xTiles)),
                static_cast<int>(tiles::GridPixels(tileGrid.yTiles)), m_colorsInUse);
            outputs.preview = preview.get();
        }
        std::string data;
        if (!cArrayPath.empty() || !asmPath.empty()) outputs.dataInMemory = &data;
        if (hasPixels) tiles::StreamTiles(*source, tileGrid, grid.colors, outputs, {threads});

        std::string extraError;
        const std::vector<Output> extras =
            ExtraOutputs(data, tileGrid.xTiles, tileGrid.yTiles, extraError);
        for (std::size_t k = 0; k < extras.size() && k < extraFiles.size(); ++k)
            extraFiles[k]->Write(extras[k].data);
        set.Commit();
    } catch (const tiles::LoadError& e) {
        ReportLoadError(e);
        return kExitFailure;
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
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
