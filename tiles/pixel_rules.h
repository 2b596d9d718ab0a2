// What the command line's stricter options need from the pixels, kept off the fast path: the
// transparency rule, a picture's own colours as a palette, and a survey of how well the pixels
// fit the palette. Each reads a PictureSource row by row; none prints.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/picture_source.h"

namespace tiles {

// Which pixels are transparent and which index they take, judged by each pixel's own alpha
// (every source gives it, a GIF's transparent index included). Without an index, alpha is
// ignored and every pixel takes the colour stored under it.
struct Transparency {
    int index = -1;     // 0..3: transparent pixels take it, and no opaque pixel does; -1: none
    int threshold = 1;  // alpha below this is transparent (1: only alpha 0)

    bool Enabled() const { return index >= 0; }
    bool IsTransparent(Rgba pixel) const { return Enabled() && int(pixel >> 24) < threshold; }
};

// The index an opaque pixel takes when index skip is kept for transparent pixels: the nearest
// of the other three colours by the usual rule (squared RGB distance, lowest index on a tie
// except that Color #1 loses to Color #4). skip -1 gives the usual index over all four.
int NearestIndex(Rgba pixel, const Palette& palette, int skip);

// The palette the packer is given with a transparency rule: the transparent slot's colour made
// different from the other three (its red nudged by one where they are equal), so that every
// index can be told apart by its colour alone. Unchanged without a rule.
Palette PackingPalette(const Palette& palette, const Transparency& transparency);

// Reads source with the rule applied: transparent pixels come out as packing[index], opaque ones
// as packing[NearestIndex(pixel, packing, index)], so that the packer's nearest colour is the
// index the rule chose. packing is PackingPalette's result.
class TransparentSource : public PictureSource {
  public:
    // partlyTransparent, if given, counts the pixels read whose alpha is strictly between 0
    // and 255; it must outlive the source.
    TransparentSource(std::unique_ptr<PictureSource> source, const Palette& packing,
                      const Transparency& transparency, std::uint64_t* partlyTransparent);
    void ReadRows(int count, Rgba* out) override;

  private:
    std::unique_ptr<PictureSource> m_source;
    Palette m_packing;
    Transparency m_rule;
    std::uint64_t* m_partly;
};

// A picture's own colours, for a palette taken from the picture.
struct PictureColours {
    std::vector<COLORREF> colours;  // distinct opaque colours in palette order, at most 4 kept
    std::uint64_t distinct = 0;     // how many distinct opaque colours there are in all
    std::optional<COLORREF> transparentColour;  // the colour under the first transparent pixel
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

// Reads the rows of source that the grid covers (16·xTiles × 16·yTiles from the top-left).
PixelSurvey SurveyPixels(PictureSource& source, int xTiles, int yTiles, const Palette& palette,
                         const Transparency& transparency, std::size_t keepInexact = 5);

}  // namespace tiles
