// The tile grid of a conversion: how many tiles across and down, and the order they are walked.
#pragma once

#include <cstdint>
#include <string>

#include "tiles/limits.h"

namespace tiles {

// Tile walk order. XThenY runs along a row of tiles, then down; YThenX runs down a column of
// tiles, then right. Within a tile, rows always run top to bottom.
enum class RasterOrder { XThenY = 0, YThenX = 1 };

struct Grid {
    int xTiles = 0;
    int yTiles = 0;
    RasterOrder order = RasterOrder::XThenY;
};

// True when the grid holds at least one tile.
constexpr bool HasPixels(const Grid& grid) {
    return grid.xTiles > 0 && grid.yTiles > 0;
}

// Throws GridError when the grid holds no pixels, or when its picture of 16·xTiles × 16·yTiles
// pixels has a side beyond the int range or more pixels than the limit. Every stage that
// makes or reads a picture of the grid's size calls this first; afterwards both sides fit an
// int and their product fits 64 bits.
void CheckGrid(const Grid& grid, const Limits& limits);

// "Image is X horizontal by Y vertical tiles using N longs", N = X·Y·16 in 64-bit arithmetic.
std::string FormatTileSummary(int xTiles, int yTiles);
// The same with the longs given: those written when fewer tiles are (unique tiles).
std::string FormatTileSummary(int xTiles, int yTiles, std::uint64_t longs);

}  // namespace tiles
