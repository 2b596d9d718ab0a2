// What the command line's stricter options need from the pixels, kept off the fast path: a
// picture's own colours as a palette, and a survey of how well the pixels fit the palette (by
// the conversion's own matching, a RowQuantizer's). Each reads a PictureSource row by row; none
// prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/picture_source.h"

namespace tiles {

// A picture's own colours, for a palette taken from the picture.
struct PictureColours {
    std::vector<Color> colours;  // distinct opaque colours in palette order, at most 4 kept
    std::uint64_t distinct = 0;  // how many distinct opaque colours there are in all
    std::optional<Color> transparentColour;  // the colour under the first transparent pixel
};

// Reads every row of source. An indexed picture gives its colours in its stored palette's
// order (all of a palette of at most four entries, else the entries in use); any other picture
// lightest first (299 R + 587 G + 114 B), equal lightness by the larger RRGGBB value first.
PictureColours ReadPictureColours(PictureSource& source, const Transparency& transparency);

// The palette made of a picture's colours: with a transparency rule the opaque colours fill the
// other slots in order and the transparent slot takes the transparent colour; the slots left
// repeat the last colour. The caller has checked that the colours fit (4, or 3 with a rule).
Palette PaletteFromPicture(const PictureColours& colours, const Transparency& transparency);

// How the pixels of the picture inside the grid fit the palette.
struct PixelSurvey {
    struct Pixel {
        int x = 0, y = 0;
        Rgba colour = 0;
    };
    std::array<std::uint64_t, 4> count{};              // pixels that take each index
    std::array<int, 4> worstDistance{-1, -1, -1, -1};  // largest squared RGB distance, -1: none
    std::array<Pixel, 4> worstAt{};                    // the first pixel at that distance
    std::uint64_t inexact = 0;            // opaque pixels unequal to the colour they take
    std::vector<Pixel> firstInexact;      // the first few of them, rows top to bottom
    std::uint64_t transparent = 0;        // pixels the rule makes transparent
    std::uint64_t partlyTransparent = 0;  // alpha strictly between 0 and 255
};

// Reads the rows of source that the grid covers (16·xTiles × 16·yTiles from the top-left). Each
// pixel takes its index as the conversion with the same matching gives it.
PixelSurvey SurveyPixels(PictureSource& source, const Grid& grid, const Palette& palette,
                         const Transparency& transparency, std::size_t keepInexact = 5,
                         const Matching& matching = {});

// The most bytes ReadPictureColours and SurveyPixels hold beside the picture, for a picture
// pictureWidth pixels wide: its rows read 16 at a time, and the set of every colour (2 MiB) or
// the quantizer of rows as wide as the grid's part of the picture.
std::uint64_t PictureColoursBytes(std::int64_t pictureWidth);
std::uint64_t SurveyBytes(std::int64_t pictureWidth, const Grid& grid, const Matching& matching);

}  // namespace tiles
