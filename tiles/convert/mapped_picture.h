// The way back from unique tiles: the picture a map draws with them, every cell its tile
// mirrored as its entry says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tiles/grid.h"
#include "tiles/picture_sink.h"

namespace tiles {

// The first entry of map whose tile number, less base, is not one of tiles (tile numbers
// base..base + tiles - 1 are), or nothing when every entry is.
std::optional<std::size_t> FirstEntryOutside(std::span<const std::uint16_t> map,
                                             std::uint64_t tiles, std::uint32_t base);

// Draws the grid into picture (16·xTiles × 16·yTiles pixels), band by band: cell n of the grid's
// raster order is tile (map[n] & 0x3FFF) - base of tiles (64 bytes each), mirrored by its bits 14
// and 15. map holds xTiles · yTiles entries, none outside (FirstEntryOutside); the grid passes
// CheckGrid. Throws the picture's own errors and std::bad_alloc.
void DrawMappedPicture(std::span<const std::uint8_t> tiles, std::span<const std::uint16_t> map,
                       std::uint32_t base, const Grid& grid, PictureSink& picture);

}  // namespace tiles
