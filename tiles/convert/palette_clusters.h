// Choosing several palettes together with each tile's (`--palette auto --palettes N`), in OKLab:
// each tile is summed up as a few weighted colours, tiles are grouped by lightness into N
// clusters, and then, a fixed number of rounds, each cluster's four colours are fitted to its
// tiles' colours (weighted k-means) and every tile goes to the palette that draws it with the
// least error; last, palettes that meet at smooth tile borders are made to share the colours
// they draw them with (palette_sharing.h). Deterministic: the same pixels give the same palettes.
#pragma once

#include <vector>

#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/palette_grid.h"
#include "tiles/picture_source.h"

namespace tiles {

// Reads the rows of source that the grid covers and chooses at most `palettes` palettes (fewer
// when the picture has fewer tiles) and each tile's, numbered by first use in walk order; each
// palette lightest first, the transparent slot of the rule taking the colour under the first
// transparent pixel. Tiles take their palettes by the least squared OKLab error of their summary
// colours; the caller may choose again by its own matching (ChooseTilePalettes). Holds about 200
// bytes a tile. Throws what the source throws.
TilePalettes ChooseTilePaletteSet(PictureSource& source, const Grid& grid, int palettes,
                                  const Transparency& transparency);

// Bytes ChooseTilePaletteSet holds for a grid, beside the seams' (SeamSharingBytes).
std::uint64_t TilePaletteSetBytes(const Grid& grid, std::int64_t pictureWidth);

}  // namespace tiles
