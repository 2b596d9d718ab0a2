// Drawing tiles in several palettes (see palette_grid.h): each tile's palette among fixed ones,
// and a band packed tile by tile in their palettes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/palette_grid.h"
#include "tiles/picture_source.h"

namespace tiles {

// Reads the rows of source that the grid covers and gives each tile the palette that maps it
// with the least error, the lowest number winning a tie: the error of a pixel is its squared
// distance to the colour it takes, in RGB with Match::Rgb and in OKLab with Match::Oklab
// (without dithering in either case); transparent pixels (by the rule) and grid pixels beyond
// the picture count nothing. Throws what the source throws.
// With PaletteChoice::SmoothSeams (palettes chosen for the picture), each tile chooses instead
// among its few palettes of least error the one that also draws its border most nearly as its
// neighbours draw theirs where the picture is smooth across it (ChooseAcrossSeams).
enum class PaletteChoice { LeastError, SmoothSeams };
std::vector<std::uint8_t> ChooseTilePalettes(PictureSource& source, const Grid& grid,
                                             const std::vector<Palette>& palettes,
                                             const Transparency& transparency,
                                             const Matching& matching,
                                             PaletteChoice choice = PaletteChoice::LeastError);

// Bytes ChooseTilePalettes holds per tile beyond its bands with the choice.
std::uint64_t TileChoiceBytes(const Grid& grid, PaletteChoice choice);

// How well each palette fits its tiles: how many take it, and the worst pixel among them.
struct PaletteFit {
    std::uint64_t tiles = 0;
    int worstDistance = -1;  // largest squared RGB distance to the colour taken; -1: no pixel
    int worstX = 0, worstY = 0;
    Rgba worstColour = 0;  // the first pixel at that distance
};

// How the pixels inside the grid fit their tiles' palettes.
struct TilePaletteSurvey {
    struct Pixel {
        int x = 0, y = 0;
        Rgba colour = 0;
        std::size_t palette = 0;  // its tile's
    };
    std::vector<PaletteFit> fits;     // one a palette
    std::uint64_t inexact = 0;        // opaque pixels unequal to the colour they take
    std::vector<Pixel> firstInexact;  // the first few of them, rows top to bottom
};

// Reads the rows of source that the grid covers; each opaque pixel takes the index its tile's
// palette gives it without dithering (by the matching's space). A pixel is exact when it is one
// of its tile's palette's colours; the first keepInexact that are not are kept.
TilePaletteSurvey SurveyTilePalettes(PictureSource& source, const Grid& grid,
                                     const TilePalettes& palettes, const Transparency& transparency,
                                     const Matching& matching, std::size_t keepInexact = 5);

// Numbers the palettes again in order of first use along paletteOf, dropping those no tile uses.
void NumberByFirstUse(TilePalettes& palettes);

// Packs the rows of a band, each tile column by its own palette's table and the matching. Without
// error diffusion as a RowQuantizer packs a row in one palette: the same indexes for a tile as a
// whole picture in that tile's palette gives (ordered dithering's pattern keeps its place in the
// picture). Error diffusion (Floyd–Steinberg, Atkinson) runs over whole rows in linear light,
// rows walked left to right and right to left in turn, each pixel taking the colour of its
// tile's palette nearest its value with the error it was given: the error crosses tile borders
// into tiles of other palettes, so that a smooth area stays smooth across them.
class TilePaletteQuantizer {
  public:
    // width: the picture's pixels in a row within the grid.
    TilePaletteQuantizer(const TilePalettes& palettes, const Transparency& transparency,
                         const Matching& matching, const Grid& grid, std::size_t width);
    ~TilePaletteQuantizer();

    // Packs rows (count of them, rowStride bytes apart, in layout) of band b, b counting up from
    // 0, into packed rows packedStride apart, (width + 3) / 4 bytes each.
    void PackBand(int b, const std::uint8_t* rows, std::size_t rowStride, PixelLayout layout,
                  int count, std::uint8_t* packed, std::size_t packedStride);

    // Bytes held for the palettes given, the matching and the width: the quantizers and a band.
    static std::uint64_t BytesFor(std::size_t palettes, const Matching& matching,
                                  std::size_t width);

  private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace tiles
