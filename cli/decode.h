// corvane-cli decode: a .dat file back to a picture, with given tile counts, order and colours.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "tiles/grid.h"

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
    std::vector<std::uint16_t> ReadMap() const;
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
