// generate's several palettes: --palettes, --map-layout and --palette-map, the passes that find
// the palettes and each tile's before the conversion, and the maps that say each cell's.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/generate.h"
#include "tiles/convert/dithered_choice.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/read/palette_file.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/tile_map.h"

namespace cli {

namespace {

// "the map layout's tile field, bits 0-9, holds tile numbers up to 1023"
std::string TileFieldWords(const tiles::MapLayout& layout) {
    // Asks for a tile number one above the field's largest, with one palette and no flips, so that
    // the tile field is what the layout falls short in.
    const std::string text =
        tiles::MapLayoutShortfall(layout, {layout.tile.Largest() + 1, 1, false}).value_or("");
    // Callers add their own ending, so the text is cut before its first ", and ". When that is
    // absent, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find(", and "));
}

}  // namespace

// The options only store what was given. CheckPalettes judges them together afterwards, because
// the palette count may also come from --palette or a palette file.
void GenerateCommand::DeclarePalettes(Command& command) {
    command
        .AddOption(
            "--palettes",
            "draw each tile in one of N palettes of four colours, its 2-bit pixels an "
            "index into its own palette: with --palette picture the picture's colours "
            "packed into at most N palettes (refused when they need more), with --palette auto N "
            "chosen with each tile's in OKLab, with "
            "--palette-file the file's 4\u00b7N colours four at a time, each tile taking "
            "the palette that maps it with the least error (with --dither, the dithered "
            "tile's) (default: 1, or N from --palette "
            "of 4\u00b7N colours or from a GIMP palette --export-palette wrote with N)",
            "N")
        .Number(1, tiles::kMostPalettes,
                [this](std::uint64_t n) { palettes = static_cast<int>(n); })
        .Brief("palettes of four the tiles choose from");
    // The layout stays text here: its default depends on the number of palettes, which
    // CheckPalettes settles before it parses this.
    command
        .AddOption("--map-layout", mapLayoutText,
                   "a map entry's bit fields for --map and --map-listing: tile=LOW-HIGH, "
                   "xflip=BIT, yflip=BIT, palette=LOW-HIGH, in 8, 16 or 32 bits (from the "
                   "highest bit, or size=8|16|32), little-endian unless big (default: "
                   "tile=0-13,xflip=14,yflip=15; with --palettes tile=0-9,palette=10-15)",
                   "SPEC")
        .Brief("a map entry's bit fields");
    command
        .AddOption("--palette-map", paletteMapPath,
                   "write one byte a grid cell, its palette number, in the order of --order; "
                   "with --out-dir it takes no FILE and writes DIR/NAME.palmap",
                   "FILE")
        .File()
        .Brief("write each cell's palette number")
        .valueOptional = true;
}

// True when a map is wanted although no tiles are merged. Each cell then has its own tile, and the
// map is there to carry the cell's palette. EveryTileMapShortfall and WriteMapFiles both branch on
// this, so they agree on how the cells are numbered.
bool GenerateCommand::MapsEveryTile() const {
    return !unique && SeveralPalettes() && (!mapPath.empty() || !mapListingPath.empty());
}

// How many tiles can be numbered from mapBase upwards, within both the layout's tile field and
// kMapTiles. A field of bits 0-9 holds 1024 numbers, so with a mapBase of 256 it leaves at most
// 768.
std::uint64_t GenerateCommand::MostMapTiles() const {
    // Widened before the addition, so that a 32-bit field's largest number plus one does not wrap
    // to 0.
    const std::uint64_t field = std::uint64_t{mapLayout.tile.Largest()} + 1;
    const std::uint64_t most = std::min<std::uint64_t>(field, tiles::kMapTiles);
    // The subtraction is unsigned, so a base at or past the end gives 0 instead of a huge count.
    return most > mapBase ? most - mapBase : 0;
}

// Chooses the words by which limit was met. If the tile field reaches kMapTiles or beyond, the
// layout is not what limits the set and the error's own text stands; a narrower field is named as
// the reason, with the base that took part of its range.
std::string GenerateCommand::MapTilesText(const tiles::TileSetError& error) const {
    if (std::uint64_t{mapLayout.tile.Largest()} + 1 >= tiles::kMapTiles) return error.what();
    return "more than " + std::to_string(error.limit) + " unique tiles" +
           (mapBase > 0 ? " (tile numbers from " + std::to_string(mapBase) + ")" : "") + ", and " +
           TileFieldWords(mapLayout);
}

// Checks the grid's last tile number against the layout, which has to wait until the picture's
// size is known. With a 10-bit field and mapBase 0, 32 × 32 tiles end at 1023 and fit, while 33 ×
// 32 end at 1055 and do not.
std::optional<std::string> GenerateCommand::EveryTileMapShortfall(
    const tiles::Grid& tileGrid) const {
    if (!MapsEveryTile()) return std::nullopt;
    // Both factors are widened first, so the product is not computed in int.
    const std::uint64_t last =
        std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles) - 1 + mapBase;
    if (last <= mapLayout.tile.Largest()) return std::nullopt;
    return "--map numbers every tile of " + std::to_string(tileGrid.xTiles) + " \u00d7 " +
           std::to_string(tileGrid.yTiles) + " in order, up to " + std::to_string(last) + ", and " +
           TileFieldWords(mapLayout) + "; --unique numbers each distinct tile once";
}

// Adds what it finds to problems instead of throwing, so several can be reported at once. The
// order matters: the palette count is settled first, then the layout, whose default depends on
// that count, and then the checks that use both.
void GenerateCommand::CheckPalettes(std::vector<std::string>& problems) {
    // A palette file exported with N palettes gives N when --palettes does not; another file's
    // count says nothing (a 16-colour .hex is one palette's choices as often as four palettes).
    if (!grid.paletteFile.empty() && grid.paletteColours.empty() && !m_command->Given("--palettes"))
        try {
            // A count of 0 means that the file names none, and palettes keeps its value.
            if (const int named = tiles::ReadPaletteFile(grid.paletteFile).namedPalettes)
                palettes = named;
        } catch (const tiles::LoadError&) {
            // reported when the file is read
        } catch (const tiles::FileError&) {
        }
    // --palette of 4·N colours: N palettes, unless --palettes says otherwise.
    if (!grid.paletteColours.empty()) {
        // Sixteen colours give 4 palettes. A count given with --palettes must agree with this one
        // and is not overridden by it.
        const int given = static_cast<int>(grid.paletteColours.size() / 4);
        if (!m_command->Given("--palettes"))
            palettes = given;
        else if (palettes != given)
            problems.push_back(m_command->Where("--palette") + "--palette gives " +
                               std::to_string(grid.paletteColours.size()) +
                               " colours, and --palettes " + std::to_string(palettes) + " draws " +
                               std::to_string(4 * palettes));
        // Cleared first, so that a second call replaces the palettes instead of adding to them.
        // The loop takes whole groups of four: 8 colours give groups at 0 and 4.
        tilePalettes.palettes.clear();
        for (std::size_t p = 0; p + 3 < grid.paletteColours.size(); p += 4)
            tilePalettes.palettes.push_back({grid.paletteColours[p], grid.paletteColours[p + 1],
                                             grid.paletteColours[p + 2],
                                             grid.paletteColours[p + 3]});
    }
    // A layout that cannot be read is the one problem named for it: what it would hold is not
    // judged.
    bool layoutRead = true;
    if (!mapLayoutText.empty()) {
        std::string problem;
        if (const auto layout = tiles::ParseMapLayout(mapLayoutText, problem)) {
            mapLayout = *layout;
        } else {
            layoutRead = false;
            problems.push_back(m_command->Where("--map-layout") + "--map-layout " +
                               QuoteValue(mapLayoutText) + ": " + problem);
        }
    } else {
        // Needs the final palette count, so this must stay below the two blocks that can change
        // it.
        mapLayout = tiles::DefaultMapLayout(palettes);
    }
    const bool mapGiven = !mapPath.empty() || !mapListingPath.empty();
    if (mapGiven && !unique && !SeveralPalettes())
        problems.push_back(
            "--map and --map-listing go with --unique, --flips or --palettes above "
            "1: without them every tile is written in the grid's order, and "
            "needs no map");
    // The grid is not known yet, so only the first tile number, mapBase, is tested here;
    // EveryTileMapShortfall tests the last one once there is a grid. The palette field has to hold
    // all the palettes only when --map or --map-listing is written; otherwise the layout is
    // checked for one palette.
    if (layoutRead && (mapGiven || WritesMap()))
        if (const auto shortfall =
                tiles::MapLayoutShortfall(mapLayout, {mapBase, mapGiven ? palettes : 1, flips}))
            problems.push_back("--map-layout: " + *shortfall);
    // A layout of 8 or 32 bits is refused for these two outputs. The message turns the entry's
    // bytes into bits, so 4 bytes read as 32.
    if (layoutRead && WritesMap() && (!cArrayPath.empty() || !asmPath.empty()) &&
        mapLayout.bytes != 2)
        problems.push_back(m_command->Where("--map-layout") +
                           "--map-layout: the C and assembler maps hold 16-bit entries, and the "
                           "layout's are " +
                           std::to_string(8 * mapLayout.bytes));
    // What follows concerns several palettes only: their colours need a source, and one of the
    // four tested below is enough.
    if (!SeveralPalettes()) return;
    const std::string where = m_command->Where("--palettes");
    if (!grid.paletteFromPicture && !grid.paletteAuto && grid.paletteFile.empty() &&
        grid.paletteColours.empty())
        problems.push_back(where + "--palettes " + std::to_string(palettes) +
                           " needs the palettes' colours: --palette picture or auto, or "
                           "--palette-file with " +
                           std::to_string(4 * palettes) + " colours");
}

// Fills tilePalettes from the file, four colours to a palette in file order, and relies on
// palettes being settled by CheckPalettes. With --palettes 2, which needs 8 colours, a file of 10
// is refused as no multiple of four, one of 4 as too few, and one of 12 is used up to its eighth
// colour with a warning.
void GenerateCommand::ReadPaletteFileColours() {
    try {
        const tiles::PaletteFileContents contents = tiles::ReadPaletteFile(grid.paletteFile);
        const std::size_t count = contents.all.size(), needed = 4 * std::size_t(palettes);
        if (count % 4 != 0)
            throw Failure(QuotePath(grid.paletteFile) + ": the palette holds " +
                          std::to_string(count) + " colours, no whole number of palettes of four");
        if (count < needed)
            throw Failure(QuotePath(grid.paletteFile) + ": the palette holds " +
                          std::to_string(count) + " colours, and --palettes " +
                          std::to_string(palettes) + " needs " + std::to_string(needed));
        if (count > needed)
            ReportWarning(QuotePath(grid.paletteFile) + ": the palette holds " +
                          std::to_string(count) + " colours; the first " + std::to_string(needed) +
                          " are used");
        // At least needed colours are present once the checks above have passed, so the end of
        // this range lies within the file's colours.
        paletteFileColours.assign(contents.all.begin(), contents.all.begin() + long(needed));
    } catch (const tiles::LoadError& e) {
        throw Failure(QuotePath(grid.paletteFile) + ": " + e.detail);
    }
    // Only the palettes are set here. Which tile takes which is left to ChooseFixedPalettes, which
    // Prepare runs later.
    tilePalettes.palettes.clear();
    for (std::size_t p = 0; p < std::size_t(palettes); ++p)
        tilePalettes.palettes.push_back({paletteFileColours[4 * p], paletteFileColours[4 * p + 1],
                                         paletteFileColours[4 * p + 2],
                                         paletteFileColours[4 * p + 3]});
    // request.colors follows the first palette, here and after each pass below that sets or
    // reorders the palettes.
    request.colors = tilePalettes.palettes.front();
}

// Works in two steps: one read of the picture collects each tile's colours, then the packing works
// from those alone. It settles the palettes and each tile's number together, so Prepare does not
// run ChooseFixedPalettes after it.
void GenerateCommand::PackPictureColours() {
    const auto source = OpenPass(tiles::MemoryPass::PictureColours);
    const tiles::Grid tileGrid = request.GridFor(source->Width(), source->Height());
    // With transparency on, one of a palette's four places is kept for the transparent pixels,
    // which leaves three for colours.
    const int capacity = request.transparency.Enabled() ? 3 : 4;
    const tiles::TileColours colours =
        tiles::ReadTileColours(*source, tileGrid, request.transparency, capacity);
    tiles::PicturePalettes packed =
        tiles::PackPicturePalettes(colours, tileGrid, request.transparency, palettes);
    // The packing returns its refusal as a value. It has to be looked at before the results are
    // moved out below; the Failure thrown here ends in Prepare as a message and an exit status.
    if (packed.refusal)
        throw Failure(ErrorText(
            source->Name(),
            "--palette picture --palettes " + std::to_string(palettes) + ": " + *packed.refusal));
    tilePalettes = {std::move(packed.palettes), std::move(packed.paletteOf)};
    request.colors = tilePalettes.palettes.front();
}

// Finds the palettes and a first choice for each tile. That choice does not last: Prepare changes
// the palettes to the display's colours and then has ChooseFixedPalettes choose again.
void GenerateCommand::ChooseSeveralPalettes() {
    const auto source = OpenPass(tiles::MemoryPass::ChoosePalette);
    tilePalettes =
        tiles::ChooseTilePaletteSet(*source, request.GridFor(source->Width(), source->Height()),
                                    palettes, request.transparency);
    request.colors = tilePalettes.palettes.front();
}

// Takes the palettes as they stand and gives each tile one of them, using the conversion's own
// matching. It needs tilePalettes.palettes filled and already in the display's colours, since the
// tiles are compared with exactly those.
void GenerateCommand::ChooseFixedPalettes() {
    const auto source = OpenPass(tiles::MemoryPass::Survey);
    // Palettes found by --palette auto are assigned with SmoothSeams; given ones with LeastError,
    // the rule the --palettes help text states.
    tilePalettes.paletteOf = tiles::ChooseTilePalettesAsDrawn(
        *source, request.GridFor(source->Width(), source->Height()), tilePalettes.palettes,
        request.transparency, request.matching,
        grid.paletteAuto ? tiles::PaletteChoice::SmoothSeams : tiles::PaletteChoice::LeastError);
    // Palettes chosen for this picture are numbered by first use; fixed ones keep the numbers
    // of their file or --palette, which the display loads them by.
    if (grid.paletteAuto) tiles::NumberByFirstUse(tilePalettes);
    // Read after the renumbering, which can put a different palette first.
    request.colors = tilePalettes.palettes.front();
}

// Builds all the lines and prints them in one call. Palettes are counted from 1 in the text and
// from 0 in the tile choices, so number 0 appears as Palette 1.
void GenerateCommand::ReportPalettes(const std::string& pictureName,
                                     const tiles::TilePaletteSurvey& survey) const {
    const std::vector<tiles::PaletteFit>& fits = survey.fits;
    const auto hex = [](tiles::Color c) {
        // Six hex digits and the terminating zero need 7 bytes.
        char text[8];
        std::snprintf(text, sizeof text, "%02X%02X%02X", tiles::RedOf(c), tiles::GreenOf(c),
                      tiles::BlueOf(c));
        return std::string(text);
    };
    // Each line names the picture, so that a batch's reports say which picture they are about.
    const std::string name = pictureName + ": ";
    std::string text;
    for (std::size_t p = 0; p < fits.size(); ++p) {
        text += name + "Palette " + std::to_string(p + 1);
        for (std::size_t k = 0; k < 4; ++k)
            text += (k == 0 ? " " : ",") + hex(tilePalettes.palettes[p][k]);
        const tiles::PaletteFit& fit = fits[p];
        text += ": " + std::to_string(fit.tiles) + (fit.tiles == 1 ? " tile" : " tiles");
        // Zero means that every pixel matched. A negative distance adds nothing after the tile
        // count, so such a palette gets no worst fit.
        if (fit.worstDistance == 0) {
            text += ", every pixel exact";
        } else if (fit.worstDistance > 0) {
            char distance[32];
            // The survey's distance is squared, so a stored 144 is printed as 12.0.
            std::snprintf(distance, sizeof distance, "%.1f", std::sqrt(double(fit.worstDistance)));
            text += std::string(", worst fit ") + distance + " at (" + std::to_string(fit.worstX) +
                    ", " + std::to_string(fit.worstY) + ") " + hex(tiles::ColorOf(fit.worstColour));
        }
        text += "\n";
    }
    PrintToError(text);
}

// Builds one list of entries and writes it in either or both forms, so the bytes and the listing
// cannot disagree. A null file pointer means that this output was not asked for.
void GenerateCommand::WriteMapFiles(const tiles::Grid& tileGrid,
                                    const std::vector<std::uint16_t>& map,
                                    tiles::OutputFile* mapFile, tiles::OutputFile* mapListing) {
    const std::uint64_t cells = std::uint64_t(tileGrid.xTiles) * std::uint64_t(tileGrid.yTiles);
    std::vector<tiles::MapEntry> entries;
    // Without merged tiles the map argument is not used: cell n shows tile n + mapBase, so with a
    // base of 256 cell 3 gets 259. paletteOf must hold a number for every cell.
    if (MapsEveryTile()) {
        entries.resize(cells);
        for (std::uint64_t n = 0; n < cells; ++n) {
            // The cast to 32 bits relies on the last number fitting the layout's tile field, which
            // is what EveryTileMapShortfall tests.
            entries[n].tile = static_cast<std::uint32_t>(n + mapBase);
            entries[n].palette = tilePalettes.paletteOf[n];
        }
    } else {
        // The map already holds the tile of each cell, and this joins the palette numbers to it.
        entries = tiles::MapEntries(map, tilePalettes.paletteOf);
    }
    if (mapFile) mapFile->Write(tiles::FormatMapBytes(entries, mapLayout));
    if (mapListing) mapListing->Write(tiles::FormatMapListing(entries, mapLayout, tileGrid));
}

}  // namespace cli
