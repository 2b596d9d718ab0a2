// corvane-cli decode: a .dat file back to a picture, with given tile counts, order and colours.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "tiles/grid.h"
#include "tiles/map_layout.h"
#include "tiles/palette_grid.h"

namespace cli {

struct DecodeCommand {
    std::string datPath;
    tiles::ConversionRequest request;  // the grid, colours and limits, checked
    GridOptions grid;                  // their options as typed
    std::string picturePath;
    bool bmp = false;     // the picture is written as BMP (else PNG)
    bool quiet = false;   // accepted for symmetry with generate: decode prints no summary
    std::string mapPath;  // --map: FILE.dat holds unique tiles that this map places
    std::uint32_t mapBase = 0;
    // Several palettes: --palettes (0 when not given), the map's entry layout (checked
    // --map-layout, else the default for the palettes), --palette-map; the palettes read from
    // --palette-file or --palette, once Execute has read them.
    int palettes = 0;
    int hintedPalettes = 0;  // a palette file's colours / 4 that --palettes may want, else 0
    std::string mapLayoutText, paletteMapPath;
    tiles::MapLayout mapLayout;
    tiles::TilePalettes tilePalettes;

    // Adds the options of decode to command, bound to the fields above.
    void Declare(Command& command);
    // The command's help, made from its declarations.
    std::string Help(const Command& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file), completes the tile counts from the file's
    // size when one is missing, and runs.
    int Execute();
    int Run();
    // With --map: reads the map and the unique tiles, checks them against each other and the
    // grid, and draws the picture.
    int RunMapped();

  private:
    // The steps of RunMapped; each throws Failure (or FileError) with the message of what is
    // wrong. The map's entries, read whole.
    std::vector<std::uint16_t> ReadMap();
    // Without --palettes and --map-layout: --palette of 4·N colours, or a palette file
    // exported with N palettes, draws a map written with N palettes, in its layout; another
    // file's 4·N colours are only named in the error of a map they do not fit.
    void TakePalettesFromColours();
    // True when cells take their palettes from the map or from --palette-map.
    bool SeveralPalettes() const;
    // Reads the palettes' colours (4·N of them) and, from --palette-map, each cell's palette;
    // throws Failure.
    void ReadPalettes();
    // Each cell's palette from --palette-map, cells of them; throws Failure.
    void ReadPaletteMap(std::uint64_t cells);
    // Every cell's palette is one of those given; throws Failure.
    void CheckPaletteNumbers(const tiles::Grid& tileGrid) const;
    // The grid the map's cells fill, the missing count from the map; checked against the limits.
    tiles::Grid MappedGrid(std::uint64_t cells);
    // The tiles of FILE.dat that a map can number.
    std::vector<std::uint8_t> ReadMappedTiles() const;
    // Every entry names one of tileCount tiles.
    void CheckEntries(const std::vector<std::uint16_t>& map, std::uint64_t tileCount,
                      const tiles::Grid& tileGrid) const;

    const Command* m_command = nullptr;  // the declarations, for what was given and where
};

}  // namespace cli
