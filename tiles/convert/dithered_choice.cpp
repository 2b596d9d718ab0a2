#include "tiles/convert/dithered_choice.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "tiles/convert/oklab.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

constexpr int kCell = 4;  // pixels on a side of the cells whose means are compared
constexpr int kCells = kTileSize / kCell;

// A tile's pixels in linear light, which of them count, and the cells' sums in the picture.
struct Tile {
    int width = 0, height = 0;
    std::array<Linear, kTileSize * kTileSize> value;
    std::array<bool, kTileSize * kTileSize> opaque;
    std::array<Linear, kCells * kCells> pictureSum;
    std::array<int, kCells * kCells> pixels;
};

// The tile dithered alone in one palette (its colours in linear light, slot `left` left out,
// -1 for none): the sums of the colours drawn in each cell. The same arithmetic as the
// conversion's diffusion inside a tile; the error that would leave the tile is dropped.
std::array<Linear, kCells * kCells> Dithered(const Tile& tile, int firstRow,
                                             const std::array<Linear, 4>& colours, int left,
                                             const Matching& matching) {
    const bool atkinson = matching.dither == Dither::Atkinson;
    const float strength = static_cast<float>(matching.strength) / 100.0f;
    // Three rows of error, with two pixels of margin a side.
    constexpr int kRow = kTileSize + 4;
    float error[3][kRow][3] = {};
    std::array<Linear, kCells * kCells> sums{};
    for (int y = 0; y < tile.height; ++y) {
        const bool rightward = (firstRow + y) % 2 == 0;
        const int ahead = rightward ? 1 : -1;
        for (int i = 0; i < tile.width; ++i) {
            const int x = rightward ? i : tile.width - 1 - i;
            const std::size_t at = static_cast<std::size_t>(y * kTileSize + x);
            float* e = error[0][x + 2];
            if (!tile.opaque[at]) continue;
            const Linear& c = tile.value[at];
            const float v[3] = {std::clamp(c.r + e[0], -0.5f, 1.5f),
                                std::clamp(c.g + e[1], -0.5f, 1.5f),
                                std::clamp(c.b + e[2], -0.5f, 1.5f)};
            int best = -1;
            float bestDistance = 0;
            for (int k = 0; k < 4; ++k) {
                if (k == left) continue;
                const Linear& q = colours[static_cast<std::size_t>(k)];
                const float dr = v[0] - q.r, dg = v[1] - q.g, db = v[2] - q.b;
                const float d = dr * dr + dg * dg + db * db;
                if (best < 0 || d < bestDistance) best = k, bestDistance = d;
            }
            const Linear& q = colours[static_cast<std::size_t>(best)];
            Linear& sum = sums[static_cast<std::size_t>((y / kCell) * kCells + x / kCell)];
            sum.r += q.r, sum.g += q.g, sum.b += q.b;
            const float d[3] = {(v[0] - q.r) * strength, (v[1] - q.g) * strength,
                                (v[2] - q.b) * strength};
            const auto add = [&](int row, int to, float share) {
                float* into = error[row][to + 2];
                into[0] += d[0] * share, into[1] += d[1] * share, into[2] += d[2] * share;
            };
            if (atkinson) {
                add(0, x + ahead, 1.0f / 8), add(0, x + 2 * ahead, 1.0f / 8);
                add(1, x - ahead, 1.0f / 8), add(1, x, 1.0f / 8);
                add(1, x + ahead, 1.0f / 8), add(2, x, 1.0f / 8);
            } else {
                add(0, x + ahead, 7.0f / 16), add(1, x - ahead, 3.0f / 16);
                add(1, x, 5.0f / 16), add(1, x + ahead, 1.0f / 16);
            }
        }
        // The next row's error becomes this row's.
        std::copy(&error[1][0][0], &error[1][0][0] + 2 * kRow * 3, &error[0][0][0]);
        std::fill(&error[2][0][0], &error[2][0][0] + kRow * 3, 0.0f);
    }
    return sums;
}

// The squared distance of two mean colours in linear light, by the matching's space.
float MeanDistance(const Linear& p, const Linear& q, bool oklab) {
    if (oklab) return Distance2(OklabOf(p), OklabOf(q));
    const float dr = EncodedOf(p.r) - EncodedOf(q.r), dg = EncodedOf(p.g) - EncodedOf(q.g),
                db = EncodedOf(p.b) - EncodedOf(q.b);
    return dr * dr + dg * dg + db * db;
}

}  // namespace

std::vector<std::uint8_t> ChooseDitheredTilePalettes(PictureSource& source, const Grid& grid,
                                                     const std::vector<Palette>& palettes,
                                                     const Transparency& transparency,
                                                     const Matching& matching) {
    const std::size_t tiles =
        static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles);
    std::vector<std::uint8_t> chosen(tiles, 0);
    if (palettes.size() <= 1) return chosen;
    const bool oklab = matching.match == Match::Oklab;
    std::vector<std::array<Linear, 4>> colours;
    for (const Palette& palette : palettes)
        colours.push_back({LinearOf(palette[0]), LinearOf(palette[1]), LinearOf(palette[2]),
                           LinearOf(palette[3])});
    const int left = transparency.index;  // -1: none
    const int width =
        static_cast<int>(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height =
        static_cast<int>(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    const std::size_t stride = static_cast<std::size_t>(source.Width());
    // Two bands: the next one is read while the last one is weighed.
    std::vector<Rgba> bands[2] = {std::vector<Rgba>(stride * kTileSize),
                                  std::vector<Rgba>(stride * kTileSize)};
    const auto bandRows = [&](int tileY) {
        return std::min(kTileSize, height - tileY * kTileSize);
    };
    if (height > 0) source.ReadRows(bandRows(0), bands[0].data());
    TileThreads threads(
        ThreadsFor(static_cast<std::size_t>(grid.xTiles), kTileSize * kTileSize * 40.0 *
                                                              double(palettes.size())));
    std::vector<Tile> scratch(static_cast<std::size_t>(threads.Count()));
    for (int tileY = 0; tileY * kTileSize < height; ++tileY) {
        const int count = bandRows(tileY);
        const std::vector<Rgba>& rows = bands[tileY % 2];
        const auto readNext = [&] {
            if ((tileY + 1) * kTileSize < height)
                source.ReadRows(bandRows(tileY + 1), bands[(tileY + 1) % 2].data());
        };
        threads.Share(
            static_cast<std::size_t>(grid.xTiles),
            [&](int t, std::size_t from, std::size_t to) {
                Tile& tile = scratch[static_cast<std::size_t>(t)];
                for (std::size_t tileX = from; tileX < to; ++tileX) {
                    const int x0 = static_cast<int>(tileX) * kTileSize;
                    tile.width = std::max(0, std::min(kTileSize, width - x0));
                    tile.height = count;
                    tile.pictureSum.fill({});
                    tile.pixels.fill(0);
                    for (int y = 0; y < tile.height; ++y)
                        for (int x = 0; x < tile.width; ++x) {
                            const Rgba pixel = rows[static_cast<std::size_t>(y) * stride +
                                                    static_cast<std::size_t>(x0 + x)];
                            const std::size_t at = static_cast<std::size_t>(y * kTileSize + x);
                            tile.opaque[at] = !transparency.IsTransparent(pixel);
                            if (!tile.opaque[at]) continue;
                            const Linear c = LinearOf(ColorOf(pixel));
                            tile.value[at] = c;
                            const std::size_t cell =
                                static_cast<std::size_t>((y / kCell) * kCells + x / kCell);
                            Linear& sum = tile.pictureSum[cell];
                            sum.r += c.r, sum.g += c.g, sum.b += c.b;
                            ++tile.pixels[cell];
                        }
                    float bestError = 0;
                    std::size_t best = 0;
                    for (std::size_t p = 0; p < palettes.size(); ++p) {
                        const auto drawn =
                            Dithered(tile, tileY * kTileSize, colours[p], left, matching);
                        float error = 0;
                        for (std::size_t cell = 0; cell < tile.pixels.size(); ++cell) {
                            const int n = tile.pixels[cell];
                            if (n == 0) continue;
                            const float share = 1.0f / static_cast<float>(n);
                            const Linear& a = tile.pictureSum[cell];
                            const Linear& b = drawn[cell];
                            error += static_cast<float>(n) *
                                     MeanDistance({a.r * share, a.g * share, a.b * share},
                                                  {b.r * share, b.g * share, b.b * share}, oklab);
                        }
                        if (p == 0 || error < bestError) best = p, bestError = error;
                    }
                    chosen[static_cast<std::size_t>(
                        TileNumber(grid, static_cast<int>(tileX), tileY))] =
                        static_cast<std::uint8_t>(best);
                }
            },
            readNext);
    }
    return chosen;
}

std::vector<std::uint8_t> ChooseTilePalettesAsDrawn(PictureSource& source, const Grid& grid,
                                                    const std::vector<Palette>& palettes,
                                                    const Transparency& transparency,
                                                    const Matching& matching) {
    if (matching.DiffusesError())
        return ChooseDitheredTilePalettes(source, grid, palettes, transparency, matching);
    return ChooseTilePalettes(source, grid, palettes, transparency, matching);
}

bool ChoosesAlike(const Matching& a, const Matching& b) {
    if (a.match != b.match || a.DiffusesError() != b.DiffusesError()) return false;
    return !a.DiffusesError() || (a.dither == b.dither && a.strength == b.strength);
}

}  // namespace tiles
