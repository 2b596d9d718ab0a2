// Maps a picture onto the four palette colours, pixel by pixel, over the tile grid.
#pragma once

#include <cstdint>
#include <functional>

#include "tiles/color.h"
#include "tiles/image.h"
#include "tiles/limits.h"

namespace tiles {

// The colour the quantiser stores for one pixel: the palette colour at the smallest squared
// RGB distance. The lowest index wins a tie, except that Color #1 loses to Color #4; of equal
// palette colours the lowest index is the one returned.
COLORREF NearestPaletteColor(COLORREF pixel, const Palette& palette);

// Makes the preview: a 32-bit surface of 16·xTiles × 16·yTiles pixels anchored at the source's
// top-left corner, every pixel one of the four palette values. A larger source is cropped at
// the right and bottom, a smaller one padded with Color #1. Returns false, leaving preview
// null and reading nothing, when the grid holds no pixels or cannot be created within limits.
// packedRow, when given, is handed each grid row's packed indexes (4·xTiles bytes, Color #1's 0
// past the source, as QuantizePackRow packs them) as packedRow(y, bytes) once the preview row
// is made, for callers that keep the packed indexes too.
bool QuantizeToPalette(
    const CImage& source, const Palette& palette, int xTiles, int yTiles, CImage& preview,
    const Limits& limits = {},
    const std::function<void(int y, const std::uint8_t* packed)>& packedRow = {});

}  // namespace tiles
