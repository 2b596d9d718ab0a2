// A picture of tiles in the order of their file (the unique tiles of a run, a tile file being
// decoded), so many a row, for a person to look at or a tool to read back.
#pragma once

#include <cstdint>
#include <span>

#include "tiles/picture_sink.h"

namespace tiles {

// The sheet's size in tiles for count tiles of columns a row: min(columns, count) across, as
// many rows as it takes. columns and count at least 1.
struct SheetSize {
    int xTiles = 0, yTiles = 0;
};
SheetSize TilesSheetSize(std::uint64_t count, int columns);

// Writes records (64 bytes a tile, whole tiles) to sink as a sheet of TilesSheetSize: the tiles
// in order, left to right and then down, and the cells after the last tile filled with colour
// index 0. Throws what the sink throws.
void WriteTilesSheet(std::span<const std::uint8_t> records, int columns, PictureSink& sink);

}  // namespace tiles
