// Choosing several palettes together with each tile's (`--palette auto --palettes N`), in OKLab:
// each tile is summed up as a few weighted colours and its border as a few runs; tiles are put
// into N clusters (by lightness, and split by their mean colours: a few rounds from each, the
// rest from the one of less error), and then, a fixed number of rounds, each cluster's four
// colours are fitted to its tiles' colours (weighted k-means, k-medians in the later rounds,
// where the runs across smooth borders with other palettes' tiles count too) and every tile goes
// to the palette that draws it with the least error plus the steps its border would show beside
// its neighbours' (tile_seams.h). Midway, colours of palettes that meet across smooth borders
// and lie close come to be one colour, fitted to the points of all of them, so that a smooth
// area is drawn alike on both sides. Deterministic: the same pixels give the same palettes,
// whatever the threads. A picture whose tiles have at most four colours each (pixel art) and
// which the packer of `--palette picture` fits into N palettes gets that packing, every pixel
// exact; otherwise a palette whose tiles have no more colours among them than it holds takes
// exactly those.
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
// colours and their seams; the caller may choose again by its own matching (ChooseTilePalettes,
// PaletteChoice::SmoothSeams). Holds about 200 bytes a tile. Throws what the source throws.
TilePalettes ChooseTilePaletteSet(PictureSource& source, const Grid& grid, int palettes,
                                  const Transparency& transparency);

// Bytes ChooseTilePaletteSet holds for a grid.
std::uint64_t TilePaletteSetBytes(const Grid& grid, std::int64_t pictureWidth);

}  // namespace tiles
