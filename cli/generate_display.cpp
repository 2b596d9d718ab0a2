// generate's options for tile sets and the display: the mirroring of one axis, the tile budget,
// the tiles loaded before (--tileset), the sheet of the tiles, and the display's colours with
// the palette listing of their codes.
#include "cli/generate.h"
#include "tiles/read/palette_file.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/palette_listing.h"
#include "tiles/write/picture_writer.h"
#include "tiles/write/tiles_sheet.h"

namespace cli {

// Only text is stored here for values that need more work: CheckDisplay parses --colour-depth, and
// ReadDisplayFiles opens --tileset and --gamut. The two numbers arrive through lambdas that hold
// this, so the GenerateCommand must stay at its address until the arguments have been parsed.
void GenerateCommand::DeclareDisplay(Command& command) {
    // The options that turn unique on, --tileset and --shared-tiles by way of CheckDisplay. An
    // option that needs a set of distinct tiles goes with one of these, so a new option that sets
    // unique belongs in this list too.
    const std::vector<std::string_view> uniqueOnes{"--unique", "--flips", "--tileset",
                                                   "--shared-tiles"};
    command
        .AddOption("--tileset", tilesetPath,
                   "a tile file (.dat) of the tiles loaded before this picture's, as --unique "
                   "writes it: they keep their numbers and the map draws them (mirrored, as "
                   "--flips allows) wherever the picture shows them; the picture's new tiles "
                   "follow them, and the tile outputs hold the whole grown set. Sets --unique",
                   "FILE")
        .File({".dat"})
        .Brief("tiles loaded before, which the map reuses");
    command
        .AddOption("--shared-tiles", sharedTiles,
                   "with --out-dir, one tile set DIR/NAME.dat (and its listing, C and assembler "
                   "when asked) for all the pictures, their tiles in the pictures' order (after "
                   "--tileset's), and a map DIR/PICTURE.map for each. Sets --unique",
                   "NAME")
        .GoesWith({"--out-dir"}, "--out-dir", "it makes one set for a batch")
        .Brief("one tile set for every picture of a batch");
    // The range starts at 1 because maxTiles uses 0 for "no budget"; a typed 0 would otherwise
    // switch the check in FinishTiles off.
    command
        .AddOption("--max-tiles",
                   "fail, writing nothing, when the tile set (with --tileset the whole grown "
                   "set) holds more than N tiles",
                   "N")
        .Number(1, kMaxTiles, [this](std::uint64_t n) { maxTiles = n; })
        .GoesWith(uniqueOnes, "--unique, --flips, --tileset or --shared-tiles")
        .Brief("most tiles the set may hold");
    command
        .AddOption("--tiles-sheet", tilesSheetPath,
                   "write a picture of the unique tiles in order, --tiles-sheet-columns a row "
                   "(the last row padded with Color #1): .png or .bmp by the extension; in a "
                   "batch, of --shared-tiles' set",
                   "FILE")
        .File({".png", ".bmp"})
        .GoesWith(uniqueOnes, "--unique, --flips, --tileset or --shared-tiles")
        .Brief("write a picture of the unique tiles");
    // The upper bound keeps the cast to int lossless, and the lower one keeps a row of no tiles
    // out of the sheet's size.
    command.AddOption("--tiles-sheet-columns", "tiles a row of --tiles-sheet (default: 16)", "N")
        .Number(1, 4096, [this](std::uint64_t n) { tilesSheetColumns = int(n); })
        .GoesWith({"--tiles-sheet"}, "--tiles-sheet")
        .Brief("tiles a row of the sheet");
    command
        .AddOption("--colour-depth", colourDepthText,
                   "the display's bits of red, green and blue, each 1 to 8: every palette "
                   "colour, given or chosen, becomes what such a display shows (each channel "
                   "rounded to its bits and widened by repeating them: 2 bits give 00, 55, AA, "
                   "FF); --palette auto chooses among those colours",
                   "R,G,B")
        .Accepts("R,G,B: three bit counts, each 1 to 8")
        .Excludes({"--gamut"}, "both give the display's colours")
        .Brief("bits a channel of the display");
    // Excludes --colour-depth because both end in an assignment to display: the depth's in
    // CheckDisplay, this one later in ReadDisplayFiles, which would silently replace the first.
    command
        .AddOption("--gamut", gamutPath,
                   "a palette file (.gpl, .pal, .act, .hex) of every colour the display shows: "
                   "each palette colour becomes the nearest of them (in OKLab); a .gpl entry's "
                   "name may give the colour's code on the display, a hex number",
                   "FILE")
        .File({".gpl", ".pal", ".act", ".hex"})
        .Brief("every colour the display shows");
    command
        .AddOption("--palette-listing", paletteListingPath,
                   "write the palette as a line in the listing's style, '     LONG $C4C3C2C1' "
                   "and CR LF, each colour's code a byte, Color #1 in the low byte: the codes "
                   "of --gamut's names (else their places in it) or the bits of --colour-depth, "
                   "red, green, blue from the high bits down",
                   "FILE")
        .File()
        .GoesWith({"--colour-depth", "--gamut"}, "--colour-depth or --gamut", "they give the codes")
        .Brief("write the palette's codes as a listing line");
}

// Check calls this before CheckUnique, so that unique is already set there for --tileset and
// --shared-tiles. It opens no file; what depends on the contents of --gamut or --tileset waits for
// ReadDisplayFiles.
void GenerateCommand::CheckDisplay(std::vector<std::string>& problems) {
    if (!colourDepthText.empty()) {
        // Three outcomes: text that does not parse, a code too wide for the listing, or a display
        // that is set. 3,3,2 adds up to 8 bits and passes with --palette-listing; 5,6,5 adds up to
        // 16 and is refused with it, but accepted without it. After a problem display keeps its
        // default.
        const auto bits = tiles::ParseColourDepth(colourDepthText);
        if (!bits)
            problems.push_back(m_command->Where("--colour-depth") +
                               "invalid value for --colour-depth: " + QuoteValue(colourDepthText) +
                               " (R,G,B: three bit counts, each 1 to 8)");
        else if (!paletteListingPath.empty() && (*bits)[0] + (*bits)[1] + (*bits)[2] > 8)
            problems.push_back("--palette-listing holds a byte a colour, and --colour-depth " +
                               colourDepthText + " takes " +
                               std::to_string((*bits)[0] + (*bits)[1] + (*bits)[2]) + " bits");
        else
            display = tiles::DisplayColours::Depth(*bits);
    }
    // The loop tells the two fields apart by address, not by text, since both could hold the same
    // name. --shared-tiles exempts the sheet alone; a palette listing is refused in a batch either
    // way.
    if (!outDir.empty())
        for (const auto* one : {&tilesSheetPath, &paletteListingPath})
            // The shared set's sheet is one file.
            if (!one->empty() && !(one == &tilesSheetPath && !sharedTiles.empty()))
                problems.push_back(
                    std::string(one == &tilesSheetPath ? "--tiles-sheet" : "--palette-listing") +
                    " names one file, and cannot go with --out-dir");
    // The name is joined to the output folder, so a slash would move the files elsewhere. Empty
    // means that no shared set was asked for.
    if (!sharedTiles.empty()) {
        if (sharedTiles.find('/') != std::string::npos || sharedTiles == "." || sharedTiles == "..")
            problems.push_back("invalid value for --shared-tiles: " + QuoteValue(sharedTiles) +
                               " (a file name without folders: DIR/NAME.dat is written)");
    }
    // Set even when a problem was found above, so that the checks that follow see the run as the
    // options describe it.
    if (!tilesetPath.empty() || !sharedTiles.empty()) unique = true;
}

// flipsAxis counts only when flips is set. An empty axis, as from a plain --flips, falls through
// to both directions.
tiles::Flips GenerateCommand::FlipsMode() const {
    if (!flips) return tiles::Flips::None;
    return flipsAxis == "x"   ? tiles::Flips::X
           : flipsAxis == "y" ? tiles::Flips::Y
                              : tiles::Flips::Both;
}

// Must run before MakeUniqueTiles and before display is used for palette colours. The tests on the
// tile file go from its size alone, so a file that cannot be used is refused before memory is
// taken for it.
void GenerateCommand::ReadDisplayFiles() {
    if (!tilesetPath.empty()) {
        const tiles::TileDataInput input(tilesetPath);
        const std::uint64_t size = input.Size();
        // 640 bytes are 10 tiles; 650 leave 10 bytes over and are refused. A size of 0 passes this
        // test as a set of no tiles.
        if (size % tiles::kTileBytes != 0)
            throw Failure(
                ErrorText(tilesetPath, "is " + std::to_string(size) +
                                           " bytes, not whole tiles of 64 bytes: no tile file"));
        const std::uint64_t count = size / tiles::kTileBytes;
        // Loaded tiles take the numbers from mapBase on. With a base of 16000, 384 tiles end
        // exactly at the limit and pass, and 385 do not. Without a map no number is written, so
        // the limit does not apply.
        if (WritesMap() && count + mapBase > tiles::kMapTiles)
            throw Failure(ErrorText(tilesetPath, "holds " + std::to_string(count) + " tiles from " +
                                                     std::to_string(mapBase) +
                                                     ", and a map numbers at most 16384"));
        // Compares the loaded set alone with the budget, ahead of the allocation of the same size
        // below.
        if (size > request.limits.memoryBudget)
            throw Failure(ErrorText(tilesetPath, "holds more bytes than --max-memory allows"));
        // Filled while still writable, then handed over as a pointer to const: from here on the
        // records do not change through tileset, and copies of this command share them instead of
        // duplicating them.
        auto records = std::make_shared<std::vector<std::uint8_t>>(size);
        input.ReadAt(0, *records);
        tileset = std::move(records);
    }
    if (!gamutPath.empty()) {
        const tiles::PaletteFileColours found = tiles::ReadPaletteColours(gamutPath);
        // Codes from the names when every entry names one, else the colours' places.
        std::vector<std::uint32_t> codes;
        for (const std::string& name : found.names)
            if (auto code = tiles::CodeFromName(name)) codes.push_back(*code);
        // One entry without a code drops the codes of all the others: 63 codes for 64 colours
        // leave none. Codes from names and codes from places are thus never mixed, which could
        // give two colours the same code.
        if (codes.size() != found.colours.size()) codes.clear();
        display = tiles::DisplayColours::Gamut(found.colours, codes);
        // This limit matches the one CheckDisplay puts on --colour-depth, but the width of the
        // codes is known only once the file has been read.
        if (!paletteListingPath.empty() && display.CodeBits() > 8)
            throw Failure(ErrorText(gamutPath, "has codes of " +
                                                   std::to_string(display.CodeBits()) +
                                                   " bits, and --palette-listing holds a byte a "
                                                   "colour"));
    }
}

// The limit on tiles is 0 when no map is written, as there is then no tile field to fill. The span
// borrows the records that tileset owns, and is empty when no set was loaded.
tiles::UniqueTiles GenerateCommand::MakeUniqueTiles(const tiles::Grid& tileGrid) const {
    return tiles::UniqueTiles(
        tileGrid, FlipsMode(), WritesMap() ? MostMapTiles() : 0, mapBase,
        tileset ? std::span<const std::uint8_t>(*tileset) : std::span<const std::uint8_t>());
}

void GenerateCommand::FinishTiles(const tiles::UniqueTiles& uniqueTiles,
                                  tiles::OutputFile* sheet) const {
    // The count includes the loaded tiles. With --max-tiles 256 and 200 tiles loaded, 56 new ones
    // pass and 57 fail. The test comes before the sheet is considered, so the budget holds for
    // runs without one.
    if (maxTiles > 0 && uniqueTiles.Count() > maxTiles)
        throw Failure(ErrorText(
            sample ? "sample" : picture,
            std::to_string(uniqueTiles.Count()) + " unique tiles" +
                (tileset ? " with the " + std::to_string(uniqueTiles.Loaded()) + " of --tileset"
                         : std::string()) +
                ", more than --max-tiles " + std::to_string(maxTiles)));
    // sheet is null when none was asked for. A set of no tiles would give a picture without rows,
    // so nothing is written for it.
    if (!sheet || uniqueTiles.Count() == 0) return;
    // TilesSheetSize counts in tiles and the writer in pixels, hence the factor. 20 tiles at 16
    // columns need two rows, the second padded. Both calls must get the same column count, or the
    // rows written would not match the size given to the writer.
    const tiles::SheetSize size = tiles::TilesSheetSize(uniqueTiles.Count(), tilesSheetColumns);
    tiles::PackedPictureWriter writer(*sheet, tiles::PictureFormatFor(tilesSheetPath),
                                      size.xTiles * tiles::kTileSize,
                                      size.yTiles * tiles::kTileSize, request.colors);
    tiles::WriteTilesSheet(uniqueTiles.Tiles(), tilesSheetColumns, writer);
}

}  // namespace cli
