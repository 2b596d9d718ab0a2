// The map of unique tiles as files: the binary map (.map) and its listing. Both hold one entry
// a grid cell in the grid's raster order (as the tiles would be written without unique tiles),
// each a 16-bit number: the tile number in bits 0-13, bit 14 mirrored left-right, bit 15
// mirrored top-bottom (see tile_layout.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tiles/grid.h"
#include "tiles/map_layout.h"

namespace tiles {

// Two bytes an entry, least significant first, no header.
std::string FormatMapBytes(std::span<const std::uint16_t> map);

// The entries of a binary map; bytes holds an even number of them.
std::vector<std::uint16_t> ParseMapBytes(std::span<const std::uint8_t> bytes);

// The map as source lines in the listing's style, one run of the raster order a line (a row of
// tiles walked X then Y, a column walked Y then X), so that the lines hold the entries in the
// order of the binary map: "     WORD %%dddd_dddd,%%dddd_dddd,...\r\n", each entry as 8 base-4
// digits, the most significant first (the first digit is the mirroring: 1 left-right, 2
// top-bottom, 3 both). Every line ends in CR LF.
std::string FormatMapListing(std::span<const std::uint16_t> map, const Grid& grid);

// The same maps in any entry layout (map_layout.h): each entry of map (tile number and
// mirroring as above) with the palette of its cell, paletteOf[n] for cell n (none: palette 0).
std::vector<MapEntry> MapEntries(std::span<const std::uint16_t> map,
                                 std::span<const std::uint8_t> paletteOf);

// layout.bytes bytes an entry, in the layout's byte order, no header. The default layout gives
// the bytes of FormatMapBytes above.
std::string FormatMapBytes(std::span<const MapEntry> map, const MapLayout& layout);

// The entries of a binary map; bytes holds a whole number of them.
std::vector<MapEntry> ParseMapBytes(std::span<const std::uint8_t> bytes, const MapLayout& layout);

// The listing of FormatMapListing for any layout: entries of 8 bits as "BYTE %%dddd", 16 as
// "WORD %%dddd_dddd" (the default layout gives FormatMapListing's text), 32 as
// "LONG %%dddd_dddd_dddd_dddd", the most significant digit first.
std::string FormatMapListing(std::span<const MapEntry> map, const MapLayout& layout,
                             const Grid& grid);

}  // namespace tiles
