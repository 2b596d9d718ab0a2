// Plain per-pixel versions of the conversion, written as directly as the rules read: the fast
// kernels are checked against these on random pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/image.h"

namespace reference {

void QuantizeToPalette(const tiles::Image& source, const tiles::Palette& palette, int xTiles,
                       int yTiles, tiles::Image& preview);

// The index a source pixel ends as in the packed data: the colour the quantiser stores for it,
// then that colour's index by exact comparison, as the encoder recovers it.
int PackedIndex(tiles::Color pixel, const tiles::Palette& palette);

void EncodeTiles(const tiles::Image& preview, const tiles::Palette& palette, int xTiles, int yTiles,
                 tiles::RasterOrder order, std::string& listing, std::string& data);

void DecodeTileData(std::span<const std::uint8_t> source, int xTiles, int yTiles,
                    tiles::RasterOrder order, const tiles::Palette& palette, tiles::Image& image);

}  // namespace reference
