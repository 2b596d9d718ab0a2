// Palettes that meet in a smooth area share the colours they draw it with. Where two tiles side
// by side take different palettes, a smooth area across their border is drawn with one
// palette's nearest colour on one side and the other's on the other, and the step between the
// two shows as a tile edge. Colours of palettes that meet so are pulled together, in OKLab, and
// those that come close become one colour (the same value in every palette that holds it).
// Deterministic: the same colours, tiles and borders give the same palettes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tiles/convert/oklab.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/picture_source.h"

namespace tiles {

// One of the few colours a tile is summed up as, and the pixels it stands for.
struct WeightedColour {
    Lab lab;
    float weight = 0;
};

// What a tile's right and bottom borders show: along each border's two halves (8 pixel pairs
// each), the mean colour on either side; alpha 0 where a half is not whole in the picture or
// holds a transparent pixel. pairs[4 · border + 2 · half + side], border 0 the right one.
struct TileSeams {
    std::array<Rgba, 8> pairs{};
};

// Reads a source as it is (every row passed through) and keeps the pixels along the grid's tile
// borders, summed up as TileSeams: a tile of rows read at a time, rows in order.
class SeamTap : public PictureSource {
  public:
    SeamTap(PictureSource& source, const Grid& grid, const Transparency& transparency);
    void ReadRows(int count, Rgba* out) override;
    bool Opaque() const override { return m_source.Opaque(); }
    std::uint64_t WholeBytes() const override { return m_source.WholeBytes(); }
    std::uint64_t DecoderBytes() const override { return m_source.DecoderBytes(); }

    // Each tile's borders in walk order (tile n of TileNumber), those of rows read so far.
    const std::vector<TileSeams>& Seams() const { return m_seams; }

  private:
    void Take(const Rgba* row);

    PictureSource& m_source;
    Grid m_grid;
    Transparency m_rule;
    int m_row = 0;                        // rows taken so far
    std::vector<TileSeams> m_seams;       // walk order
    std::vector<std::uint32_t> m_across;  // a band's sums along the right borders
    std::vector<std::uint32_t> m_down;    // the sums along the bottom borders of a band
};

// Each tile's colours in walk order (tile n of TileNumber).
using TileColoursOf = std::function<std::span<const WeightedColour>(std::size_t tile)>;

// Pulls together the colours of palettes whose tiles meet at smooth borders (seams: the pixels
// along them), close ones until they are the same value, and chooses each tile's palette again
// (by its colours' squared error) as the colours move: centres[p] are palette p's colours, all
// of one count, and paletteOf[n] tile n's palette. Colours of one palette never become one, and
// colours far apart are left to themselves. Holds a few bytes a palette colour beside the seams.
void ShareSeamColours(const Grid& grid, const std::vector<TileSeams>& seams,
                      std::vector<std::uint32_t>& paletteOf, std::vector<std::vector<Lab>>& centres,
                      const TileColoursOf& coloursOf);

// Bytes a SeamTap over the grid and ShareSeamColours with that many palettes hold together.
std::uint64_t SeamSharingBytes(const Grid& grid, int palettes);

}  // namespace tiles
