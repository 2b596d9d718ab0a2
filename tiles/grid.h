// The tile grid of a conversion: how many tiles across and down, and the order they are walked.
#pragma once

#include <cstdint>

#include "tiles/color.h"
#include "tiles/limits.h"

namespace tiles {

struct Grid {
    int xTiles = 0;
    int yTiles = 0;
    RasterOrder order = RasterOrder::XThenY;
};

// Pixels covered by count tiles side by side: 16 · count, in 64-bit arithmetic so that no
// count overflows it.
constexpr std::int64_t GridPixels(std::int64_t tiles) {
    return std::int64_t{kTileSize} * tiles;
}

// True when the grid holds at least one tile.
constexpr bool HasPixels(const Grid& grid) {
    return grid.xTiles > 0 && grid.yTiles > 0;
}

// Record number of tile (tileX, tileY): tileY · xTiles + tileX when walked X then Y,
// tileX · yTiles + tileY when walked Y then X. Its packed bytes start at 64 times this number
// and its listing lines at 16 times it.
constexpr std::int64_t TileNumber(const Grid& grid, int tileX, int tileY) {
    return grid.order == RasterOrder::YThenX ? std::int64_t{tileX} * grid.yTiles + tileY
                                             : std::int64_t{tileY} * grid.xTiles + tileX;
}

// Throws GridError when the grid holds no pixels, or when its picture of 16·xTiles × 16·yTiles
// pixels has a side beyond the int range or more pixels than the limit. Every stage that
// makes or reads a picture of the grid's size calls this first; afterwards both sides fit an
// int and their product fits 64 bits.
void CheckGrid(const Grid& grid, const Limits& limits);

}  // namespace tiles
