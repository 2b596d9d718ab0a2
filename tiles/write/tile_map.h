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

}  // namespace tiles
