// Each tile's palette for a conversion that dithers by error diffusion: the palette whose
// dithered tile looks most like the picture from a distance, which is often not the one nearest
// pixel by pixel (black and white mix a grey that no dark grey can).
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/grid.h"
#include "tiles/picture_source.h"

namespace tiles {

// Reads the rows of source that the grid covers and gives each tile the palette whose dithered
// tile comes nearest the picture, the lowest number winning a tie. The tile is dithered alone in
// each palette as the conversion dithers (Floyd–Steinberg or Atkinson by the matching, at its
// strength, in linear light, rows walked left to right and right to left in turn from the
// picture's first row), and its error is the squared distance between the mean colour of each
// cell of 4 × 4 pixels in the picture and in the dithered tile, times the cell's pixels: in
// OKLab with Match::Oklab, in 8-bit RGB with Match::Rgb. Transparent pixels (by the rule) and
// grid pixels beyond the picture count nothing. The matching must diffuse error
// (Matching::DiffusesError). Throws what the source throws.
// With PaletteChoice::SmoothSeams (palettes chosen for the picture), each tile chooses instead
// among its few palettes of least dithered error the one whose border also steps least beside
// its neighbours' where the picture is smooth across it (ChooseAcrossSeams).
std::vector<std::uint8_t> ChooseDitheredTilePalettes(
    PictureSource& source, const Grid& grid, const std::vector<Palette>& palettes,
    const Transparency& transparency, const Matching& matching,
    PaletteChoice choice = PaletteChoice::LeastError);

// Each tile's palette among those given, by the matching as the conversion draws: by the
// dithered tile's error where the matching diffuses error, otherwise by each pixel's
// (ChooseTilePalettes), with the choice given. For fixed palettes, and for palettes chosen for
// the picture once they are chosen: a dithered picture draws fewer blocks in the palettes so
// taken.
std::vector<std::uint8_t> ChooseTilePalettesAsDrawn(
    PictureSource& source, const Grid& grid, const std::vector<Palette>& palettes,
    const Transparency& transparency, const Matching& matching,
    PaletteChoice choice = PaletteChoice::LeastError);

// True when ChooseTilePalettesAsDrawn gives the same choice under both matchings.
bool ChoosesAlike(const Matching& a, const Matching& b);

}  // namespace tiles
