// Seams between tiles of different palettes. Where a smooth area crosses a tile border, the
// pixels on either side are drawn by two palettes, and when those draw the area's colours
// differently the border shows as a step that the picture does not have. Each tile's border is
// summed up as a few colours, so that the steps a choice of palettes would show can be weighed
// against the error it saves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/kernels/palette_table.h"

namespace tiles {

// A colour in the space a tile's error is measured in: RGB (0..255 a channel) or OKLab.
struct SpacePoint {
    float x = 0, y = 0, z = 0;
};

// The space of a matching: OKLab when `oklab`, else RGB.
SpacePoint PointOf(Color c, bool oklab);

// The runs of pixels each side of a tile is summed up in, and the pixels in a run.
constexpr int kSeamRuns = 2;
constexpr int kSeamRunPixels = 8;

// A tile's border: the mean colour of each run of its sides (the top and the bottom row left to
// right, the left and the right column top to bottom), held in 16 bits a channel. A run without
// an opaque pixel inside the picture is absent.
struct TileBorder {
    enum Side { Top, Bottom, Left, Right };
    std::array<std::array<std::int16_t, 3>, 4 * kSeamRuns> runs{};
    std::uint8_t present = 0;  // bit kSeamRuns·side + run

    bool Has(Side side, int run) const { return (present >> (kSeamRuns * side + run)) & 1u; }
};

// The border of the tile whose top left pixel is row 0, column x0 of rows (count rows, stride
// pixels apart, the picture width pixels wide), in the matching's space.
TileBorder BorderOf(const Rgba* rows, std::size_t stride, int count, int x0, int width,
                    const Transparency& transparency, bool oklab);

// The steps the border runs of tiles show side by side, each run drawn as its palette's colour
// nearest it (the first on a tie), in the matching's space.
class SeamSteps {
  public:
    // squared: the error the steps are weighed against is a sum of squared distances, else of
    // distances.
    explicit SeamSteps(bool oklab, bool squared = true) : m_oklab(oklab), m_squared(squared) {}

    // Palette p's colours that opaque pixels may take.
    void SetPalette(std::size_t p, const SpacePoint* colours, int count);

    // A run of a border, in the space.
    SpacePoint Run(const TileBorder& border, TileBorder::Side side, int run) const;

    // What the steps beyond the picture's own between the runs of the side of a tile drawn in
    // palette p and those of its neighbour's facing side drawn in palette q cost, in the units
    // of a tile's squared error: each step's excess times a typical small step, for each pixel
    // of the run, times how much more a step along a border is seen than error spread over a
    // tile. Runs absent on either side count nothing.
    float Along(const TileBorder& own, TileBorder::Side side, std::size_t p,
                const TileBorder& other, TileBorder::Side facing, std::size_t q) const;

    // Along for each of count palettes, palette(i) being the i-th, added to cost[i]: the same
    // figures, with what the palettes share taken once.
    template <typename Palette, typename Cost>
    void AddAlong(const TileBorder& own, TileBorder::Side side, const TileBorder& other,
                  TileBorder::Side facing, std::size_t q, std::size_t count, const Palette& palette,
                  Cost* cost) const {
        float sum[256];  // a palette number is one byte
        for (std::size_t i = 0; i < count; ++i) sum[i] = 0;
        const Colours& theirs = m_palettes[q];
        for (int r = 0; r < kSeamRuns; ++r) {
            if (!own.Has(side, r) || !other.Has(facing, r)) continue;
            const SpacePoint a = Run(own, side, r), b = Run(other, facing, r);
            const SpacePoint drawn = Draw(theirs, b);
            const float apart = Distance(a, b);
            for (std::size_t i = 0; i < count; ++i) {
                const float excess = Distance(Draw(m_palettes[palette(i)], a), drawn) - apart;
                if (excess > 0) sum[i] += excess;
            }
        }
        for (std::size_t i = 0; i < count; ++i) cost[i] += Cost(Scaled(sum[i]));
    }

  private:
    struct Colours {
        std::array<SpacePoint, 4> colour{};
        int count = 0;
    };
    static float Distance(const SpacePoint& p, const SpacePoint& q);
    static SpacePoint Draw(const Colours& colours, const SpacePoint& p);
    float Scaled(float excess) const;

    bool m_oklab, m_squared;
    std::vector<Colours> m_palettes;
};

// The palettes a tile may take and their errors (the least first), with its border.
constexpr int kSeamCandidates = 4;
struct SeamTile {
    TileBorder border;
    std::array<float, kSeamCandidates> error{};
    std::array<std::uint8_t, kSeamCandidates> palette{};
    std::uint8_t candidates = 0;
};

// A tile's candidates for ChooseAcrossSeams, from its error in each palette: its palettes of least
// error, the lowest number first on a tie (only those of no error when there are such, so that a
// step its border shows is then one the picture has), with its border as BorderOf reads it.
template <class Error>
SeamTile SeamTileOf(const std::vector<Error>& error, const Rgba* rows, std::size_t stride,
                    int count, int x0, int width, const Transparency& transparency, bool oklab);

// Chooses each tile's palette among its candidates (tiles by grid position, row by row): rounds
// over the grid, the tiles of one colour of a checkerboard and then the other's, each tile
// taking the candidate of least error plus the cost of the steps its border would show against
// its neighbours' in their current palettes (SeamSteps), the first candidate on a tie, until no
// tile changes or a fixed number of rounds. Starts from each tile's first candidate. Returns the
// palette per grid position.
std::vector<std::uint8_t> ChooseAcrossSeams(const Grid& grid, const std::vector<SeamTile>& tiles,
                                            const std::vector<Palette>& palettes,
                                            const Transparency& transparency, bool oklab);

// Chooses as ChooseAcrossSeams does and writes each tile's palette into chosen, which is in
// walk order (TileNumber).
void ChooseAcrossSeamsInto(const Grid& grid, const std::vector<SeamTile>& tiles,
                           const std::vector<Palette>& palettes, const Transparency& transparency,
                           bool oklab, std::vector<std::uint8_t>& chosen);

// Bytes ChooseAcrossSeams and its caller hold per tile.
constexpr std::uint64_t kSeamTileBytes = sizeof(SeamTile) + 1;

}  // namespace tiles
