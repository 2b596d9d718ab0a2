/*
 * Carries out the conversion command, from its palette to the files it leaves. Execute settles the
 * colours, then hands over to a batch, writes palette files alone, or converts one picture. Run
 * takes a picture through fixed stages: open, check the grid, stage the outputs, check the memory,
 * then Write. Write streams the tiles once, leaving in m_seen and m_farFromDefaults what the
 * warnings need, and then writes the maps and the formatted sources. The commit comes last, so a
 * failure at an earlier stage returns before it.
 */
#include "cli/generate.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <thread>

#include "cli/batch.h"
#include "cli/far_colours.h"
#include "cli/output.h"
#include "res/sample.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/memory_model.h"
#include "tiles/grid.h"
#include "tiles/paths.h"
#include "tiles/picture_formats.h"
#include "tiles/picture_source.h"
#include "tiles/read/open_picture.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/palette_file.h"
#include "tiles/write/palette_listing.h"
#include "tiles/write/picture_writer.h"
#include "tiles/write/source_export.h"
#include "tiles/write/tile_map.h"

namespace cli {

void GenerateCommand::ReadPalette() {
    if (SeveralPalettes() && !grid.paletteFile.empty())
        ReadPaletteFileColours();
    else
        grid.ReadPaletteFile(request.colors, true);
}

// The warnings are counted first so that those raised while the palette and display files are read
// can end the command before a picture is opened. The palette has to be read before display.Shown,
// which replaces request.colors with its own result; everything later works with those replaced
// colours.
int GenerateCommand::Execute() {
    const std::size_t warnings = WarningCount();
    if (const int status = Reported([&] {
            ReadPalette();
            ReadDisplayFiles();
            request.colors = display.Shown(request.colors);
            return 0;
        }))
        return status;
    if (WarningsFailed(warnings)) return kExitFailure;
    if (!outDir.empty()) return RunBatch(*this);
    if (PaletteOnly()) {
        const std::vector<std::string> texts = Sources().Format({}, 0, 0);
        std::vector<Output> outputs;
        // Pairs each path given with the next text, so this order must be the one in which Format
        // makes them. With a listing alone, outputs is still empty when its turn comes, and it
        // takes text 0.
        for (const std::string* path : {&exportPalettePath, &paletteListingPath})
            if (!path->empty()) outputs.push_back({*path, texts.at(outputs.size())});
        return WriteOutputs(outputs) ? 0 : kExitFailure;
    }
    // No sidecar is looked for beside the sample or a picture given as "-". An empty name from
    // SidecarOf means there is none, and the plain conversion follows.
    if (!noSidecar && !sample && picture != "-")
        if (const std::string sidecar = SidecarOf(picture); !sidecar.empty())
            return ConvertWithSidecar(*this, sidecar);
    return Convert();
}

// The members are filled by position, so this list must keep the order in which SourceOutputs
// declares them. allColours stays empty with a single palette, which Format takes as the sign to
// use colors instead.
SourceOutputs GenerateCommand::Sources() const {
    SourceOutputs sources{cArrayPath, cHeaderPath,   asmPath,        exportPalettePath,  symbol,
                          asmDialect, request.order, request.colors, paletteListingPath, display,
                          {}};
    if (SeveralPalettes())
        for (const tiles::Palette& palette : tilePalettes.palettes)
            sources.allColours.insert(sources.allColours.end(), palette.begin(), palette.end());
    return sources;
}

// Makes one text for each path given, in the order C array, C header, assembler, palette file,
// palette listing. The callers match texts to files by position alone, so a change of order here
// must be made in Execute and Stage too. The header's text is made only together with a C array,
// so a header path needs an array path for the positions to agree.
std::vector<std::string> SourceOutputs::Format(std::string_view data, int xTiles, int yTiles,
                                               std::span<const std::uint16_t> map) const {
    std::vector<std::string> texts;
    const tiles::Grid sourceGrid{xTiles, yTiles, order};
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(data.data()),
                                              data.size()};
    if (!cArrayPath.empty()) {
        // CheckRunGrid relies on this throw: it calls Format with no data for an empty grid, to
        // learn of the failure before any output is staged.
        if (data.empty())
            throw Failure(QuotePath(cArrayPath) +
                          ": the grid holds no tiles, and C has no empty array");
        const std::string name = symbol.empty() ? tiles::SymbolFromPath(cArrayPath) : symbol;
        if (cHeaderPath.empty()) {
            texts.push_back(
                tiles::FormatCArray(bytes, name, sourceGrid, tiles::CLinkage::Static, {}, map));
        } else {
            // With a header the array is a definition that other sources can refer to, and the two
            // texts must agree on name, size and grid; without one it is static.
            texts.push_back(tiles::FormatCArray(bytes, name, sourceGrid,
                                                tiles::CLinkage::Definition,
                                                tiles::FileName(cHeaderPath), map));
            texts.push_back(tiles::FormatCHeader(data.size(), name, sourceGrid, map));
        }
    }
    if (!asmPath.empty()) {
        texts.push_back(tiles::FormatAsm(bytes,
                                         symbol.empty() ? tiles::SymbolFromPath(asmPath) : symbol,
                                         sourceGrid, asmDialect, map));
    }
    // The format is dereferenced without a test, so the path must be one whose format is known by
    // the time it gets here.
    if (!exportPalettePath.empty())
        texts.push_back(tiles::FormatPaletteFile(
            allColours.empty() ? std::span<const tiles::Color>(colors) : allColours,
            *tiles::PaletteFormatForPath(exportPalettePath), tiles::FileStem(exportPalettePath)));
    if (!paletteListingPath.empty()) {
        // A line a palette: every palette's with several.
        const std::span<const tiles::Color> all =
            allColours.empty() ? std::span<const tiles::Color>(colors) : allColours;
        std::vector<std::array<std::uint32_t, 4>> codes(all.size() / 4);
        for (std::size_t k = 0; k < 4 * codes.size(); ++k)
            codes[k / 4][k % 4] = display.Code(all[k]);
        texts.push_back(tiles::FormatPaletteListing(codes));
    }
    return texts;
}

// A sum, not the larger of the two, because Format returns the C and assembler texts together and
// both are in memory at once. CheckHeldMemory multiplies it by the bytes of a tile.
std::uint64_t SourceOutputs::CharsPerByte() const {
    return (cArrayPath.empty() ? 0 : tiles::kCArrayCharsPerByte) +
           (asmPath.empty() ? 0 : tiles::kAsmCharsPerByte);
}

// The map is written out in each of the two texts, so with both a C array and an assembler file an
// entry costs twice kMapEntryChars.
std::uint64_t SourceOutputs::CharsPerMapEntry() const {
    return ((cArrayPath.empty() ? 0 : 1) + (asmPath.empty() ? 0 : 1)) * tiles::kMapEntryChars;
}

// Reports what Write found in the pixels, so it must run after the tiles are streamed. The result
// is false when the warnings raised since the count taken here fail the run. Two of the three
// warnings can be silenced by -q, but not while warnings are errors: otherwise -q would hide the
// reason for a failure.
bool GenerateCommand::ConversionWarnings() {
    const std::size_t before = WarningCount();
    const std::string name = QuotePath(sample ? res::kSampleName : picture);
    const std::uint64_t partly = m_seen.partlyTransparent, transparent = m_seen.transparent;
    // -q keeps it quiet too, as --werror does not: a project that means the defaults says so
    // with -q, once.
    if (m_farFromDefaults && (!warningsQuiet || WarningsAreErrors()))
        ReportWarning(name +
                      ": most of its pixels are far from every default colour; --palette auto "
                      "chooses four colours for the picture (--palette or --palette-file gives "
                      "them)");
    // A threshold given by the user is taken as a decision about these pixels, so the warning is
    // left out even when the value equals the default.
    if (partly > 0 && !alphaThresholdGiven)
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

// Every output of one run, checked and staged before the first byte.
struct GenerateCommand::StagedOutputs {
    // Add hands out references to files that belong to this set, and the pointers below are taken
    // from them; they are of use only as long as the set lives. A null pointer stands for an
    // output that was not asked for.
    tiles::OutputSet set;
    tiles::TileOutputs tiles;
    tiles::OutputFile* preview = nullptr;
    tiles::OutputFile* map = nullptr;
    tiles::OutputFile* mapListing = nullptr;
    tiles::OutputFile* paletteMap = nullptr;
    tiles::OutputFile* tilesSheet = nullptr;
    // The outputs formatted from all the packed bytes at once, in SourceOutputs' order.
    std::vector<tiles::OutputFile*> extra;
};

namespace {

int GridFailed(const std::string& path, const std::string& reason) {
    ReportError(path, reason);
    return kExitFailure;
}

}  // namespace

// Returns the exit status, turning the exceptions caught below into a message and a status. The
// source is declared outside the try blocks because CheckHeldMemory may put another in its place.
// The checks return an optional: a value ends the run with that status, and an empty one lets it
// go on.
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

    const tiles::Grid tileGrid = request.GridFor(source->Width(), source->Height());
    if (verbose)
        PrintToError(QuotePath(name) + ": " + std::to_string(source->Width()) + " \u00d7 " +
                     std::to_string(source->Height()) + " pixels, " +
                     std::to_string(tileGrid.xTiles) + " \u00d7 " +
                     std::to_string(tileGrid.yTiles) + " tiles\n");
    if (auto status = CheckRunGrid(tileGrid)) return *status;
    StagedOutputs staged;
    // Staging comes before the memory check, which asks the staged files whether they can seek and
    // whether there is a listing.
    if (!Stage(staged)) return kExitFailure;
    if (auto status = CheckHeldMemory(tileGrid, source, staged)) return *status;
    try {
        // A Failure brings its own exit status; the other exceptions caught here end in
        // kExitFailure. All of them leave Write before its commit has completed.
        return Write(tileGrid, *source, staged);
    } catch (const Failure& e) {
        ReportMessage(e.what());
        return e.status;
    } catch (const tiles::LoadError& e) {
        ReportLoadError(TrueCause(e));
        return kExitFailure;
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
        return kExitFailure;
    } catch (const tiles::TileSetError& e) {
        ReportError(name, MapTilesText(e));
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        // Within the limits, but more than this machine could give.
        return GridFailed(name, "a grid of " + std::to_string(tileGrid.xTiles) + " \u00d7 " +
                                    std::to_string(tileGrid.yTiles) +
                                    " tiles needs more memory than is available; a lower "
                                    "--max-memory refuses such a run before it starts");
    }
}

// Finds what is wrong with the grid before any output is staged. A grid with pixels is held
// against the limits and then against what a map of every tile can hold; one without pixels is
// tested for the outputs that cannot be empty.
std::optional<int> GenerateCommand::CheckRunGrid(const tiles::Grid& tileGrid) {
    const std::string name = sample ? res::kSampleName : picture;
    // A grid without tiles gives an empty .dat and listing, but no picture.
    if (tiles::HasPixels(tileGrid)) {
        try {
            tiles::CheckGrid(tileGrid, request.limits);
        } catch (const tiles::GridError& e) {
            return GridFailed(name, GridErrorText(e));
        }
        if (const auto problem = EveryTileMapShortfall(tileGrid)) {
            ReportError(name, *problem);
            return kExitFailure;
        }
        return std::nullopt;
    }
    // An empty grid makes no C array.
    if (const int status = Reported([&] {
            // Called for the Failure it may throw; the texts are dropped, and WriteSources makes
            // them again.
            Sources().Format({}, tileGrid.xTiles, tileGrid.yTiles);
            return 0;
        }))
        return status;
    if (!previewPath.empty()) return GridFailed(previewPath, "the grid holds no pixels");
    return std::nullopt;
}

// Goes on after a path that fails, so that one run reports every output that cannot be staged. The
// caller must give up on false: the failed output is then a null pointer, which looks the same as
// one not asked for.
bool GenerateCommand::Stage(StagedOutputs& staged) {
    tiles::OutputSet& set = staged.set;
    if (!syncFolders) set.SyncFoldersLater();
    bool good = true;
    auto stage = [&](const std::string& path) -> tiles::OutputFile* {
        if (path.empty()) return nullptr;
        try {
            return &set.Add(path);
        } catch (const tiles::FileError& e) {
            ReportFileError(e);
            good = false;
            return nullptr;
        }
    };
    tiles::OutputFile* const data = stage(datPath);
    staged.tiles.data = data;
    staged.tiles.listing = stage(listingPath);
    staged.preview = stage(previewPath);
    // With mapAfterTiles the map shares the data file, so its bytes land behind the tiles. That
    // holds because WriteMap runs after the tiles have been streamed.
    staged.map = mapAfterTiles ? data : stage(mapPath);
    staged.mapListing = stage(mapListingPath);
    staged.paletteMap = stage(paletteMapPath);
    staged.tilesSheet = stage(tilesSheetPath);
    // The order of Format's texts, since WriteSources pairs the two lists by index.
    for (const std::string* path :
         {&cArrayPath, &cHeaderPath, &asmPath, &exportPalettePath, &paletteListingPath})
        if (!path->empty()) staged.extra.push_back(stage(*path));
    // With no output named at all, the listing goes to "-".
    if (datPath.empty() && listingPath.empty() && previewPath.empty() && staged.extra.empty() &&
        mapPath.empty() && mapListingPath.empty() && tilesSheetPath.empty() &&
        paletteMapPath.empty())
        staged.tiles.listing = stage("-");
    return good;
}

// Adds up what the conversion will hold and compares it with the limits. A refusal is not final
// for a picture held in memory: it is opened again as a stream and counted once more. The source
// is passed as a reference to its pointer so that the caller goes on with the new one.
std::optional<int> GenerateCommand::CheckHeldMemory(const tiles::Grid& tileGrid,
                                                    std::unique_ptr<tiles::PictureSource>& source,
                                                    StagedOutputs& staged) {
    // The conversion is the last pass: from here its source alone keeps a held picture.
    const bool held = m_held != nullptr;
    // held has to be worked out before this reset, since afterwards nothing here tells that the
    // picture was in memory.
    m_held.reset();
    const tiles::TileOutputs& outputs = staged.tiles;
    const bool hasPixels = tiles::HasPixels(tileGrid);
    // What the run holds, by the engine's count, within the budget before anything is taken.
    tiles::MemoryRequest memory = MemoryOf(tiles::MemoryPass::Conversion, *source, tileGrid);
    memory.listing = outputs.listing != nullptr;
    memory.dataToPipe = outputs.data && !outputs.data->Seekable();
    memory.listingToPipe = outputs.listing && !outputs.listing->Seekable();
    memory.dataInMemory = !cArrayPath.empty() || !asmPath.empty();
    memory.unique = unique;
    memory.mostTiles = WritesMap() ? MostMapTiles() : 0;
    memory.palettes = palettes;
    memory.textPerTile = tiles::kTileBytes * Sources().CharsPerByte();
    // Each map output adds its own cost for an entry: the C and assembler texts and the map
    // listing in characters, the map file in the bytes of its layout, the palette map one byte.
    memory.textPerMapEntry =
        Sources().CharsPerMapEntry() + (mapListingPath.empty() ? 0 : tiles::kMapEntryChars) +
        (mapPath.empty() ? 0 : std::uint64_t(mapLayout.bytes)) + (paletteMapPath.empty() ? 0 : 1);
    if (!hasPixels) return std::nullopt;
    std::optional<tiles::MemoryRefusal> refusal = tiles::CheckMemory(memory, request.limits);
    if (refusal && held) {
        try {
            // The held picture is let go before the second source is opened, so the two are never
            // in memory together.
            source.reset();
            source = ReopenStreaming();
        } catch (const tiles::LoadError& e) {
            ReportLoadError(TrueCause(e));
            return kExitFailure;
        }
        // Renews the part of the request that depends on the source; the outputs and texts counted
        // above stay as they are.
        tiles::DescribeSource(*source, memory);
        refusal = tiles::CheckMemory(memory, request.limits);
    }
    if (refusal)
        return GridFailed(sample ? res::kSampleName : picture, MemoryRefusalText(*refusal));
    return std::nullopt;
}

// Streams the picture once into all the tile outputs, then writes what can be known only
// afterwards: the maps, the palette map and the source texts. The preview writer, the data string
// and the unique tiles are locals that outputs points to, so they must outlive StreamTiles.
int GenerateCommand::Write(const tiles::Grid& tileGrid, tiles::PictureSource& source,
                           StagedOutputs& staged) {
    tiles::TileOutputs& outputs = staged.tiles;
    std::unique_ptr<tiles::PackedPictureWriter> preview;
    if (staged.preview) {
        const tiles::PictureFormat format = tiles::PictureFormatFor(previewPath);
        const int width = static_cast<int>(tiles::GridPixels(tileGrid.xTiles));
        const int height = static_cast<int>(tiles::GridPixels(tileGrid.yTiles));
        preview = SeveralPalettes()
                      ? std::make_unique<tiles::PackedPictureWriter>(*staged.preview, format, width,
                                                                     height, tilePalettes, tileGrid)
                      : std::make_unique<tiles::PackedPictureWriter>(*staged.preview, format, width,
                                                                     height, request.colors);
        outputs.preview = preview.get();
    }
    std::string data;
    // The packed bytes are kept only for the C and assembler texts. In other runs data stays
    // empty, which Format accepts because it makes neither text.
    if (!cArrayPath.empty() || !asmPath.empty()) outputs.dataInMemory = &data;
    tiles::StreamSettings settings;
    settings.threads = threads;
    std::optional<tiles::UniqueTiles> uniqueTiles;
    if (unique) outputs.unique = &uniqueTiles.emplace(MakeUniqueTiles(tileGrid));
    // With the default colours: how many of the pixels are far from them, for the warning.
    std::optional<FarColourCount> far;
    // Either palette option turns the count off. When it is on, StreamTiles reads through far
    // instead of source, and the pixels are counted during the same pass.
    if (!m_command->Given("--palette") && !m_command->Given("--palette-file"))
        far.emplace(source, request.colors);
    if (tiles::HasPixels(tileGrid) && SeveralPalettes())
        m_seen = tiles::StreamTiles(far ? *far : source, tileGrid, tilePalettes,
                                    request.transparency, outputs, settings, request.matching);
    else if (tiles::HasPixels(tileGrid))
        m_seen = tiles::StreamTiles(far ? *far : source, tileGrid,
                                    tiles::PaletteTable(request.colors, request.transparency),
                                    outputs, settings, request.matching);
    // With an empty grid nothing was streamed, so no pixel was looked at and MostlyFar is false.
    m_farFromDefaults = far && far->MostlyFar();
    // Nothing is written from a picture that another program wrote while it was read.
    m_file->CheckUnchanged();
    PrintSurvey();
    std::vector<std::uint16_t> map;
    if (unique) FinishTiles(*uniqueTiles, staged.tilesSheet);
    if (unique) map = WriteMap(tileGrid, *uniqueTiles, staged);
    // The C and assembler maps hold 16-bit entries in the layout's fields (its palettes too).
    if (!map.empty() && mapLayout != tiles::MapLayout{}) {
        // The files of WriteMap already have the plain map. This changes the copy in memory that
        // the source texts are made from, and each entry is cut to 16 bits.
        const std::vector<tiles::MapEntry> entries = tiles::MapEntries(map, tilePalettes.paletteOf);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint16_t>(tiles::EncodeMapEntry(mapLayout, entries[i]));
    }
    if (MapsEveryTile()) WriteMapFiles(tileGrid, map, staged.map, staged.mapListing);
    if (staged.paletteMap) {
        // Each factor is widened before the product, which could overflow an int on a large grid.
        const std::size_t cells = std::size_t(tileGrid.xTiles) * std::size_t(tileGrid.yTiles);
        // One byte a cell, zero at first, so a run with a single palette writes palette 0 for
        // every cell.
        std::string bytes(cells, '\0');
        if (SeveralPalettes())
            std::copy(tilePalettes.paletteOf.begin(), tilePalettes.paletteOf.end(), bytes.begin());
        staged.paletteMap->Write(bytes);
    }
    // When warnings fail the run it ends here, with outputs already written to but not committed.
    if (!ConversionWarnings()) return kExitFailure;
    const int status = WriteSources(tileGrid, data, map, staged);
    if (status == 0 && !quiet) PrintSummary(tileGrid, uniqueTiles ? &*uniqueTiles : nullptr);
    return status;
}

// Counts the palettes that at least one tile takes, not the tiles: with tiles in palettes 0, 0 and
// 2 of 4 the text is "2 palettes of 4 used". The numbers in paletteOf index taken, so they must be
// below the number of palettes stored.
std::string GenerateCommand::PalettesUsedText() const {
    // Fixed palettes keep their numbers, and some of them may take no tile.
    std::vector<bool> taken(tilePalettes.palettes.size());
    for (const std::uint8_t p : tilePalettes.paletteOf) taken[p] = true;
    const auto used = std::count(taken.begin(), taken.end(), true);
    return std::to_string(used) + (used == 1 ? " palette of " : " palettes of ") +
           std::to_string(palettes) + " used";
}

// Within a batch a picture gets a single line with everything on it. Otherwise the summary goes to
// the error stream, which keeps it out of a listing or data sent to standard output.
void GenerateCommand::PrintSummary(const tiles::Grid& tileGrid,
                                   const tiles::UniqueTiles* uniqueTiles) const {
    // A batch's line: the picture, its tiles and its unique tiles.
    if (pictureLine) {
        PrintLine(QuotePath(picture) + ": " + std::to_string(tileGrid.xTiles) + " \u00d7 " +
                  std::to_string(tileGrid.yTiles) + " tiles" +
                  (uniqueTiles ? ", " + std::to_string(uniqueTiles->Count()) + " unique" : "") +
                  (SeveralPalettes() ? ", " + PalettesUsedText() : ""));
        return;
    }
    PrintSummaryLines(tileGrid, uniqueTiles);
    if (SeveralPalettes()) PrintToError(PalettesUsedText() + "\n");
}

void GenerateCommand::PrintSummaryLines(const tiles::Grid& tileGrid,
                                        const tiles::UniqueTiles* uniqueTiles) const {
    // With unique tiles the summary counts the longs written.
    if (!uniqueTiles) {
        PrintToError(tiles::FormatTileSummary(tileGrid.xTiles, tileGrid.yTiles) + "\n");
        return;
    }
    // Widened before multiplying, as the number of cells may not fit an int.
    const std::uint64_t cells = std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles);
    PrintToError(
        tiles::FormatTileSummary(tileGrid.xTiles, tileGrid.yTiles,
                                 16 * std::uint64_t(uniqueTiles->Count())) +
        "\n" +
        tiles::FormatUniqueSummary(uniqueTiles->Count(), cells, flips, uniqueTiles->Mirrored()) +
        "\n");
}

// Returns the map as plain entries, empty when no map output wants one; Write lays them out later
// for the source texts. With mapAfterTiles the data file must have been staged, as staged.map is
// that file and is written to without a test.
std::vector<std::uint16_t> GenerateCommand::WriteMap(const tiles::Grid& tileGrid,
                                                     const tiles::UniqueTiles& uniqueTiles,
                                                     StagedOutputs& staged) {
    std::vector<std::uint16_t> map;
    if (WritesMap()) map = uniqueTiles.Map(mapBase);
    if (!mapAfterTiles) {
        WriteMapFiles(tileGrid, map, staged.map, staged.mapListing);
    } else {
        // For the merge: the plain entries, with several palettes each cell's palette, then
        // the grid and the count of tiles; the merge lays the entries out.
        staged.map->Write(tiles::FormatMapBytes(map));
        if (SeveralPalettes())
            staged.map->Write(
                std::string(tilePalettes.paletteOf.begin(), tilePalettes.paletteOf.end()));
        std::string trailer;
        // Four 32-bit values, low byte first, make a trailer of 16 bytes at the very end. The
        // third packs two flags: bit 0 for the order YThenX, bit 1 for several palettes, so both
        // together give 3. A width of 300 tiles is stored as the bytes 2C 01 00 00.
        for (const auto value : {std::uint32_t(tileGrid.xTiles), std::uint32_t(tileGrid.yTiles),
                                 std::uint32_t(tileGrid.order == tiles::RasterOrder::YThenX) |
                                     std::uint32_t(SeveralPalettes()) << 1,
                                 static_cast<std::uint32_t>(uniqueTiles.Count())})
            for (int shift = 0; shift < 32; shift += 8) trailer += char(value >> shift);
        staged.map->Write(trailer);
    }
    return map;
}

// Has to run even when no source text is wanted, because the commit for all the outputs of the run
// is made here.
int GenerateCommand::WriteSources(const tiles::Grid& tileGrid, const std::string& data,
                                  const std::vector<std::uint16_t>& map, StagedOutputs& staged) {
    // All texts are made before the first is written, so a Failure from Format leaves these files
    // without content and the set uncommitted.
    const std::vector<std::string> texts =
        Sources().Format(data, tileGrid.xTiles, tileGrid.yTiles, map);
    for (std::size_t k = 0; k < texts.size() && k < staged.extra.size(); ++k)
        staged.extra[k]->Write(texts[k]);
    // Last on purpose: the tiles, preview and maps were written to the same set earlier, and an
    // exception on the way here skips the commit for all of them.
    staged.set.Commit();
    return 0;
}

}  // namespace cli
