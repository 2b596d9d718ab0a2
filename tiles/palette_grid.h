// Several palettes over one grid (`--palettes N`): each tile is drawn in one palette of four, and
// its 2-bit indexes name colours of that palette, so the tile data is laid out as with one
// palette. Every role that draws or reads such tiles shares this.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/tile_layout.h"

namespace tiles {

// The most palettes a conversion draws in: a palette number is one byte.
constexpr int kMostPalettes = 256;

struct TilePalettes {
    std::vector<Palette> palettes;        // 1..kMostPalettes
    std::vector<std::uint8_t> paletteOf;  // per tile in walk order (tile n of TileNumber)

    // The palette of tile (tileX, tileY) of grid; paletteOf holds the grid's tiles.
    const Palette& At(const Grid& grid, int tileX, int tileY) const {
        return palettes[paletteOf[static_cast<std::size_t>(TileNumber(grid, tileX, tileY))]];
    }
};

}  // namespace tiles
