// Choosing four colours that represent a picture well (`--palette auto`, "Suggest Colours"):
// the picture's colours are gathered in a histogram of bounded size in one pass, then
// clustered in OKLab. The choice is deterministic (the same pixels give the same colours in the
// same order) and changes little when a few pixels change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/picture_source.h"

namespace tiles {

// The opaque colours of a picture counted on a grid of 32 levels a channel, with the sum of each
// cell's colours so that its mean is exact; up to four distinct colours are also kept exactly.
// Takes 1 MiB whatever the picture's size. Transparent pixels (by the rule) are left out.
class ColourHistogram {
  public:
    explicit ColourHistogram(const Transparency& transparency = {});

    void Add(const Rgba* pixels, std::size_t count);

    struct Cell {
        std::uint64_t count = 0;
        std::uint64_t red = 0, green = 0, blue = 0;  // sums of the channels
    };
    const std::vector<Cell>& Cells() const { return m_cells; }
    // The distinct opaque colours in order of first appearance, when there are at most four.
    std::optional<std::vector<Color>> FewColours() const;
    // The colour under the first transparent pixel.
    std::optional<Color> TransparentColour() const { return m_transparentColour; }
    const Transparency& Rule() const { return m_rule; }
    // Whether some opaque pixel is exactly black (000000), or exactly white (FFFFFF).
    bool HasBlack() const { return m_black; }
    bool HasWhite() const { return m_white; }

  private:
    Transparency m_rule;
    std::vector<Cell> m_cells;
    std::vector<Color> m_exact;  // up to five: the fifth says there are more than four
    Rgba m_last = 0;             // the last opaque pixel's colour bits, once there is one
    bool m_any = false;
    bool m_black = false, m_white = false;
    std::optional<Color> m_transparentColour;
};

// The palette for the histogram's picture: the colours that bring the pixels nearest in OKLab
// (least mean distance), from lightest (Color #1) to darkest, the transparent slot of the rule
// left out of the choice (it takes the colour under the first transparent pixel). A picture of
// at most as many colours as there are slots gets exactly those colours; slots left over repeat
// the last colour.
Palette ChoosePalette(const ColourHistogram& histogram);

// Reads the rows of source that the grid covers (16·xTiles × 16·yTiles from the top-left) and
// chooses their palette. Throws what the source throws.
Palette ChoosePalette(PictureSource& source, const Grid& grid, const Transparency& transparency);

// The most bytes that ChoosePalette holds beside the picture, for a picture pictureWidth pixels
// wide: its rows read 16 at a time, the histogram, and the clustering's points (a histogram
// cell each at most).
std::uint64_t ChoosePaletteBytes(std::int64_t pictureWidth);

}  // namespace tiles
