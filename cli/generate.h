// corvane-cli generate: a picture to the summary, the quat listing, packed bytes and preview.
#pragma once

#include "cli/matching_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "tiles/convert/display_colours.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/pixel_survey.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/convert/unique_tiles.h"
#include "tiles/map_layout.h"
#include "tiles/palette_grid.h"
#include "tiles/picture_source.h"
#include "tiles/read/region_source.h"
#include "tiles/write/source_export.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

namespace tiles {
class OutputFile;
class UniqueTiles;
class PictureFile;
class HeldPicture;
}  // namespace tiles

namespace cli {

// A --region that does not lie inside the picture; what() says so.
struct RegionOutside : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the outputs made from all the packed bytes at once (C array and header, assembler,
// palette file) are made from beside those bytes.
struct SourceOutputs {
    std::string cArrayPath, cHeaderPath, asmPath, exportPalettePath;  // empty: not made
    std::string symbol;                                               // empty: from each name
    tiles::AsmDialect asmDialect = tiles::AsmDialect::Db;
    tiles::RasterOrder order = tiles::RasterOrder::XThenY;
    tiles::Palette colors = tiles::kDefaultPalette;
    std::string paletteListingPath;        // after the palette file; empty: not made
    tiles::DisplayColours display;         // the codes of the palette listing
    std::vector<tiles::Color> allColours;  // several palettes: every palette's, in turn

    // Their texts, in the order of the paths above, for the paths given. Throws Failure when
    // one cannot be made (a C array of no tiles).
    std::vector<std::string> Format(std::string_view data, int xTiles, int yTiles,
                                    std::span<const std::uint16_t> map = {}) const;
    // The most characters Format makes for each packed byte, and for each map entry.
    std::uint64_t CharsPerByte() const;
    std::uint64_t CharsPerMapEntry() const;
};

struct GenerateCommand {
    std::vector<std::string> pictures;  // as typed; "" is a name like any other
    bool sample = false;                // --sample: the built-in picture
    std::string picture;                // the picture of this run, valid when !sample
    // What the options come to, checked: the grid, the colours and transparency, the matching,
    // the limits.
    tiles::ConversionRequest request;
    GridOptions grid;          // the grid's and colours' options as typed
    MatchingOptions matching;  // --match, --dither, --dither-strength as typed
    std::string datPath, listingPath, previewPath;
    std::string exportPalettePath;
    std::string cArrayPath, asmPath;  // sources for other languages
    std::string cHeaderPath;          // with --c-array: the extern header that goes with it
    std::string symbol;               // their identifier; empty: from each file's name
    tiles::AsmDialect asmDialect = tiles::AsmDialect::Db;  // checked --asm-dialect
    std::string regionText;                                // --region X,Y,W,H as typed
    std::optional<tiles::Region> region;                   // checked --region
    bool quiet = false;                                    // no summary line
    bool warningsQuiet = false;  // -q as given: no warning of transparent pixels
    std::string outDir;          // many pictures: DIR/NAME.dat and the others
    // The outputs that take no FILE in a batch, and the extension each writes there (empty:
    // not asked for). Set by Check.
    struct BatchOutputs {
        std::string listing, preview, cArray, cHeader, asmSource, palette, mapListing, paletteMap;
    } batchOutputs;
    std::vector<Word> words;  // the words after "generate", for the sidecars of a batch
    int jobs = 1;             // --jobs, or in a batch the number of processors
    bool threads = true;     // a second thread decodes while the first packs (off in batch workers)
    bool noSidecar = false;  // --no-sidecar: NAME.corvane beside a picture is not read
    bool pictureLine = false;  // in a batch: a line naming the picture in place of the summary
    bool syncFolders = true;   // off in a batch, which syncs its folder once at the end
    bool trustHeader = false;  // read pictures whose header claims more than the file can hold
    bool alphaThresholdGiven = false;  // no warning then of partly transparent pixels
    bool strict = false;               // every pixel must be one of the four colours exactly
    bool verbose = false;              // a report of the fit per colour index
    // Unique tiles: each distinct tile once (--unique), mirrored copies counted as one
    // (--flips, which sets unique too), and the map that places them.
    bool unique = false, flips = false;
    std::string mapPath, mapListingPath;
    std::uint32_t mapBase = 0;  // checked --map-base
    // Tile sets and the display's colours (cli/generate_display.cpp): the mirroring --flips=x
    // or --flips=y allows, the tile budget, the tiles loaded before, the display's colours and
    // the outputs made of them.
    std::string flipsAxis;       // "x", "y", or empty for both
    std::uint64_t maxTiles = 0;  // --max-tiles; 0: any number
    std::string tilesetPath;
    std::shared_ptr<const std::vector<std::uint8_t>> tileset;  // its records, read by Execute
    std::string colourDepthText, gamutPath, paletteListingPath, tilesSheetPath;
    std::string sharedTiles;  // --shared-tiles NAME: one set for a batch
    // A batch worker's run for the shared set: the map follows the tiles in the one file of -o,
    // with several palettes each cell's palette a byte after it, then the grid's tiles across
    // and down, its order (bit 0: 0 x-then-y, 1 y-then-x; bit 1: the cells' palettes follow the
    // map) and the number of tiles, 4 bytes each, little-endian, for the merge to read back.
    bool mapAfterTiles = false;
    int tilesSheetColumns = 16;
    tiles::DisplayColours display;  // from --colour-depth or --gamut, read by Execute
    // Several palettes: --palettes, the map entry's layout (checked --map-layout, else the
    // default for the palettes) and --palette-map; the palettes and each tile's, once the passes
    // before the conversion have found them.
    int palettes = 1;
    std::string mapLayoutText, paletteMapPath;
    tiles::MapLayout mapLayout;
    tiles::TilePalettes tilePalettes;
    std::vector<tiles::Color> paletteFileColours;  // with --palettes and --palette-file: 4·N

    // Adds the options of generate to command, bound to the fields above.
    void Declare(Command& command);
    // The command's help, made from its declarations.
    std::string Help(const Command& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file) and runs: Convert, a batch, or the palette alone.
    int Execute();
    // True for a run that only exports the palette given by --palette or --palette-file.
    bool PaletteOnly() const;
    // One picture: the passes that the stricter options need (the picture's own palette, the
    // survey of --strict and -v), then Run, then the warnings of the conversion.
    int Convert();
    // Converts picture (or the sample) to the outputs asked for.
    int Run();
    // The picture of this run read from its start: the sample, a file, or standard input (kept
    // in memory when it must be read more than once), cut to --region. The picture is opened
    // once a run, and every pass reads that one file. When passes follow, the first one keeps
    // the rows the grid covers (a picture of up to HeldPicture::kMostBytes) and those after it
    // read them from memory. Throws LoadError (Changed when the file was written since it was
    // opened) and RegionOutside.
    std::unique_ptr<tiles::PictureSource> OpenSource();
    // The picture decoded again from the file, for a pass that the held picture would take over
    // the memory budget: the rows held are let go, and every later pass decodes as well.
    std::unique_ptr<tiles::PictureSource> ReopenStreaming();
    // What this run's outputs made from all the packed bytes at once are made from.
    SourceOutputs Sources() const;
    // What a pass over source, or the conversion, holds in memory beside the outputs: the
    // picture, the input kept, the matching. Callers add the conversion's outputs.
    tiles::MemoryRequest MemoryOf(tiles::MemoryPass pass, const tiles::PictureSource& source,
                                  const tiles::Grid& tileGrid) const;
    // Adds --unique, --flips, --map, --map-base and --map-listing to command.
    void DeclareUnique(Command& command);
    // The rest of the declarations, by what they are about.
    void DeclareOutputs(Command& command);
    void DeclareSources(Command& command);
    void DeclareAssembler(Command& command);
    void DeclareRun(Command& command);
    void DeclarePixels(Command& command);
    // Their usage problems, one line each, added to problems.
    void CheckUnique(std::vector<std::string>& problems);
    // True when a run writes a map in some form, which numbers at most 16384 tiles.
    bool WritesMap() const;
    // Adds --tileset, --max-tiles, --tiles-sheet, --tiles-sheet-columns, --colour-depth,
    // --gamut and --palette-listing to command; checks them.
    void DeclareDisplay(Command& command);
    void CheckDisplay(std::vector<std::string>& problems);
    // Reads --tileset and --gamut. Throws Failure, FileError and LoadError.
    void ReadDisplayFiles();
    // Reads --palette-file: its first four colours, or with several palettes 4·N of them;
    // throws Failure.
    void ReadPalette();
    // The mirrorings that count as one tile.
    tiles::Flips FlipsMode() const;
    // The unique tiles of a run, as its tile outputs are to hold them: the loaded set and the
    // picture's new tiles.
    tiles::UniqueTiles MakeUniqueTiles(const tiles::Grid& tileGrid) const;
    // After the conversion: more tiles than --max-tiles is a Failure, naming the count; then
    // the sheet of the tiles. Throws Failure, FileError.
    void FinishTiles(const tiles::UniqueTiles& uniqueTiles, tiles::OutputFile* sheet) const;
    // The summary of a run that succeeded: its grid and longs, and the unique tiles' line.
    // With several palettes a line says how many the tiles take; in a batch the picture's line.
    void PrintSummary(const tiles::Grid& tileGrid, const tiles::UniqueTiles* uniqueTiles) const;
    // The grid and longs, and the unique tiles' line.
    void PrintSummaryLines(const tiles::Grid& tileGrid,
                           const tiles::UniqueTiles* uniqueTiles) const;
    // "3 palettes of 4 used": the palettes that some tile takes, of --palettes.
    std::string PalettesUsedText() const;
    // The -v report of the survey, if one was made.
    void PrintSurvey() const;
    // Adds --palettes, --map-layout and --palette-map; their usage problems.
    void DeclarePalettes(Command& command);
    void CheckPalettes(std::vector<std::string>& problems);
    // True when tiles are drawn in more than one palette.
    bool SeveralPalettes() const { return palettes > 1; }
    // Several palettes packed from the picture map every pixel exactly, unless the display
    // shows some of its colours as others: then --strict holds without a survey.
    bool SurveysPalettes() const {
        return SeveralPalettes() &&
               (verbose || (strict && (!grid.paletteFromPicture || display.Limited())));
    }
    // True when --map or --map-listing numbers every tile in order: several palettes without
    // --unique.
    bool MapsEveryTile() const;
    // The tiles the map's tile field and the map's 16384 allow from --map-base on.
    std::uint64_t MostMapTiles() const;
    // Too many distinct tiles for the map, in words that name the field when it is the limit.
    std::string MapTilesText(const tiles::TileSetError& error) const;
    // Why a map that numbers every tile of the grid in order does not fit the layout, if so.
    std::optional<std::string> EveryTileMapShortfall(const tiles::Grid& tileGrid) const;

  private:
    struct StagedOutputs;
    // The steps of Run. Each gives the exit status when the run must stop there, a problem
    // reported. The grid is within the limits, and an empty grid asks for no output it cannot
    // give.
    std::optional<int> CheckRunGrid(const tiles::Grid& tileGrid);
    // Every output checked and staged; false when one cannot be, each problem reported.
    bool Stage(StagedOutputs& staged);
    // What the run holds whole beside its band is within the memory budget. A picture held
    // from the passes before that would take it over is let go, and source is decoded again.
    std::optional<int> CheckHeldMemory(const tiles::Grid& tileGrid,
                                       std::unique_ptr<tiles::PictureSource>& source,
                                       StagedOutputs& staged);
    // Converts, then writes the map and the outputs made from all the packed bytes at once, and
    // commits them all. Throws what the engine and the outputs throw.
    int Write(const tiles::Grid& tileGrid, tiles::PictureSource& source, StagedOutputs& staged);
    std::vector<std::uint16_t> WriteMap(const tiles::Grid& tileGrid,
                                        const tiles::UniqueTiles& uniqueTiles,
                                        StagedOutputs& staged);
    int WriteSources(const tiles::Grid& tileGrid, const std::string& data,
                     const std::vector<std::uint16_t>& map, StagedOutputs& staged);

    // The problems of a batch's outputs and pictures, or of a single run's.
    void CheckBatch(std::vector<std::string>& problems);
    void CheckSingle(std::vector<std::string>& problems);
    void CheckSources(std::vector<std::string>& problems);
    void CheckNames(std::vector<std::string>& problems);
    const Command* m_command = nullptr;  // the declarations, for what was given and where

    // Reads the picture before the conversion where the options need it; returns the exit
    // status when the run must stop there.
    std::optional<int> Prepare();
    // Its passes, each reading the picture once: its own colours (--palette picture), four
    // chosen for it (--palette auto), the survey of --strict and -v. Each throws Failure when
    // the run must stop, and first when what it would hold passes the memory budget.
    void TakePictureColours();
    // With several palettes: the picture's colours packed into them, or each tile's among
    // the palette file's.
    void PackPictureColours();
    void ChooseFixedPalettes();
    // --palette auto with several: the palettes and each tile's chosen together.
    void ChooseSeveralPalettes();
    // -v with several palettes: each palette's colours, how many tiles take it and its worst
    // fit, from the survey of the picture called pictureName.
    void ReportPalettes(const std::string& pictureName,
                        const tiles::TilePaletteSurvey& survey) const;
    // Reads the palette file's 4·N colours for several palettes. Throws Failure.
    void ReadPaletteFileColours();
    // The map's and palette map's files from the map's entries (tile numbers and mirroring).
    void WriteMapFiles(const tiles::Grid& tileGrid, const std::vector<std::uint16_t>& map,
                       tiles::OutputFile* mapFile, tiles::OutputFile* mapListing);
    void ChooseColours();
    void Survey();
    // The survey of --strict and -v with several palettes: each pixel against its tile's.
    void SurveyPalettes();
    // The picture for a pass before the conversion, refused (Failure) when what the pass holds
    // passes the memory budget even without the picture held.
    std::unique_ptr<tiles::PictureSource> OpenPass(tiles::MemoryPass pass);
    std::optional<tiles::MemoryRefusal> PassRefusal(tiles::MemoryPass pass,
                                                    const tiles::PictureSource& source) const;

    // The warnings of the conversion, before its outputs are committed; false when --werror
    // makes them errors.
    bool ConversionWarnings();

    // How often the picture is read: once for the conversion, once for each pass before it.
    int Reads() const;
    // The error as the run reports it: a picture written while it was read fails its decoder
    // in many ways (cut short, corrupt), and the change is the cause to name.
    tiles::LoadError TrueCause(const tiles::LoadError& error) const;

    std::shared_ptr<tiles::PictureFile> m_file;  // the picture, opened by the first read
    std::shared_ptr<tiles::HeldPicture> m_held;  // its rows as the first pass read them
    bool m_holdTried = false;                    // the first pass has decided whether to hold
    tiles::ConversionStats m_seen;               // what the conversion counted
    // The survey of -v, reported once the conversion has run (before, when --strict fails).
    std::optional<tiles::PixelSurvey> m_survey;
    bool m_farFromDefaults = false;  // no colours given, and most pixels far from the defaults
};

}  // namespace cli
