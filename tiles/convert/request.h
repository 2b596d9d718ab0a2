// What a conversion is asked for, in the core's own types: the grid (its counts, or nothing for
// enough tiles to cover the picture, and its walk), the four colours with the transparent slot,
// how pixels choose among them, and the limits the run keeps within. The command line fills it
// from its options; the desktop program can fill it from its controls. Plain values: nothing in
// it knows how they were typed.
#pragma once

#include <optional>

#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/limits.h"
#include "tiles/tile_layout.h"

namespace tiles {

struct ConversionRequest {
    std::optional<int> xTiles, yTiles;  // nothing: enough tiles to cover the picture
    RasterOrder order = RasterOrder::XThenY;
    Palette colors = kDefaultPalette;
    Transparency transparency;  // none by default: alpha is ignored
    Matching matching;
    Limits limits;

    // The grid over a picture of width × height pixels: the counts asked for, else enough.
    Grid GridFor(int width, int height) const {
        return {xTiles.value_or(TilesFor(width)), yTiles.value_or(TilesFor(height)), order};
    }
};

}  // namespace tiles
