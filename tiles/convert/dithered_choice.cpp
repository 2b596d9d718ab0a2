#include "tiles/convert/dithered_choice.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "tiles/convert/oklab.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/convert/tile_seams.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

constexpr int kCell = 4;  // pixels on a side of the cells whose means are compared
constexpr int kCells = kTileSize / kCell;

constexpr std::size_t kLanes = 4;  // palettes dithered side by side
constexpr float kFar = 1e4f;       // a channel value no colour comes near (a slot left out)

// A tile's pixels in linear light, which of them count, and the cells' sums in the picture.
struct Tile {
    int width = 0, height = 0;
    std::array<Linear, kTileSize * kTileSize> value;
    std::array<bool, kTileSize * kTileSize> opaque;
    std::array<Linear, kCells * kCells> pictureSum;
    std::array<std::array<float, 3>, kCells * kCells> pictureMean;  // in the matching's space
    std::array<int, kCells * kCells> pixels;
};

// Floats side by side, one palette each; the compiler works them as vectors of what the
// processor has (IEEE arithmetic lane by lane, so that every lane gives what one palette alone
// gives, at every instruction-set level).
using Vec = float __attribute__((vector_size(kLanes * sizeof(float))));

// kLanes palettes' colours in linear light, by slot and channel, one palette a lane (a slot left
// out far from every colour).
struct Lanes {
    Vec colour[4][3];
};

// The sums of the colours drawn in each cell, by channel, a palette a lane.
using CellSums = std::array<std::array<Vec, 3>, kCells * kCells>;

// The tile dithered alone in each lane's palette: the same arithmetic as the conversion's
// diffusion inside a tile; the error that would leave the tile is dropped.
void Dithered(const Tile& tile, int firstRow, const Lanes& lanes, const Matching& matching,
              CellSums& sums) {
    const bool atkinson = matching.dither == Dither::Atkinson;
    const float strength = static_cast<float>(matching.strength) / 100.0f;
    const Vec low = Vec{} - 0.5f, high = Vec{} + 1.5f;
    // Three rows of error, with two pixels of margin a side.
    constexpr int kRow = kTileSize + 4;
    Vec error[3][kRow][3] = {};
    for (auto& cell : sums) cell.fill(Vec{});
    for (int y = 0; y < tile.height; ++y) {
        const bool rightward = (firstRow + y) % 2 == 0;
        const int ahead = rightward ? 1 : -1;
        for (int i = 0; i < tile.width; ++i) {
            const int x = rightward ? i : tile.width - 1 - i;
            const std::size_t at = static_cast<std::size_t>(y * kTileSize + x);
            if (!tile.opaque[at]) continue;
            const Linear& c = tile.value[at];
            const float own[3] = {c.r, c.g, c.b};
            Vec v[3];
            for (int ch = 0; ch < 3; ++ch) {
                const Vec with = own[ch] + error[0][x + 2][ch];
                v[ch] = with < low ? low : high < with ? high : with;
            }
            // The lowest slot wins a tie, as in the conversion.
            Vec best[3] = {}, bestDistance = Vec{} + 1e30f;
            for (int k = 0; k < 4; ++k) {
                const Vec(&q)[3] = lanes.colour[k];
                const Vec dr = v[0] - q[0], dg = v[1] - q[1], db = v[2] - q[2];
                const Vec d = dr * dr + dg * dg + db * db;
                const auto nearer = d < bestDistance;
                for (int ch = 0; ch < 3; ++ch) best[ch] = nearer ? q[ch] : best[ch];
                bestDistance = nearer ? d : bestDistance;
            }
            auto& sum = sums[static_cast<std::size_t>((y / kCell) * kCells + x / kCell)];
            Vec d[3];
            for (int ch = 0; ch < 3; ++ch) {
                sum[static_cast<std::size_t>(ch)] += best[ch];
                d[ch] = (v[ch] - best[ch]) * strength;
            }
            const auto add = [&](int row, int to, float share) {
                for (int ch = 0; ch < 3; ++ch) error[row][to + 2][ch] += d[ch] * share;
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
        std::fill(&error[2][0][0], &error[2][0][0] + kRow * 3, Vec{});
    }
}

// A mean colour in linear light in the matching's space: OKLab, or 8-bit RGB (not rounded).
std::array<float, 3> InSpace(const Linear& c, bool oklab) {
    if (oklab) {
        const Lab lab = OklabOf(c);
        return {lab.L, lab.a, lab.b};
    }
    return {EncodedOf(c.r), EncodedOf(c.g), EncodedOf(c.b)};
}

// The tile whose top left pixel is row 0, column x0 of rows (count rows, stride pixels apart,
// the picture width pixels wide), its cells' means in the matching's space.
void TakeTile(const Rgba* rows, std::size_t stride, int x0, int width, int count,
              const Transparency& transparency, bool oklab, Tile& tile) {
    tile.width = std::max(0, std::min(kTileSize, width - x0));
    tile.height = count;
    tile.pictureSum.fill({});
    tile.pixels.fill(0);
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x) {
            const Rgba pixel =
                rows[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0 + x)];
            const std::size_t at = static_cast<std::size_t>(y * kTileSize + x);
            tile.opaque[at] = !transparency.IsTransparent(pixel);
            if (!tile.opaque[at]) continue;
            const Linear c = LinearOf(ColorOf(pixel));
            tile.value[at] = c;
            const std::size_t cell = static_cast<std::size_t>((y / kCell) * kCells + x / kCell);
            Linear& sum = tile.pictureSum[cell];
            sum.r += c.r, sum.g += c.g, sum.b += c.b;
            ++tile.pixels[cell];
        }
    for (std::size_t cell = 0; cell < tile.pixels.size(); ++cell) {
        if (tile.pixels[cell] == 0) continue;
        const float share = 1.0f / static_cast<float>(tile.pixels[cell]);
        const Linear& a = tile.pictureSum[cell];
        tile.pictureMean[cell] = InSpace({a.r * share, a.g * share, a.b * share}, oklab);
    }
}

// The error of the tile as lane l of sums draws it: over its cells, the squared distance of the
// means times the cell's pixels.
float ErrorOf(const Tile& tile, const CellSums& sums, std::size_t l, bool oklab) {
    float error = 0;
    for (std::size_t cell = 0; cell < tile.pixels.size(); ++cell) {
        const int n = tile.pixels[cell];
        if (n == 0) continue;
        const float share = 1.0f / static_cast<float>(n);
        const auto& drawn = sums[cell];
        const std::array<float, 3> mean =
            InSpace({drawn[0][l] * share, drawn[1][l] * share, drawn[2][l] * share}, oklab);
        const std::array<float, 3>& own = tile.pictureMean[cell];
        const float d0 = mean[0] - own[0], d1 = mean[1] - own[1], d2 = mean[2] - own[2];
        error += static_cast<float>(n) * (d0 * d0 + d1 * d1 + d2 * d2);
    }
    return error;
}

}  // namespace

std::vector<std::uint8_t> ChooseDitheredTilePalettes(PictureSource& source, const Grid& grid,
                                                     const std::vector<Palette>& palettes,
                                                     const Transparency& transparency,
                                                     const Matching& matching,
                                                     PaletteChoice choice) {
    const std::size_t tiles =
        static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles);
    std::vector<std::uint8_t> chosen(tiles, 0);
    if (palettes.size() <= 1) return chosen;
    const bool oklab = matching.match == Match::Oklab;
    // The palettes kLanes a block, the last block filled up with copies of the last palette.
    std::vector<Lanes> blocks((palettes.size() + kLanes - 1) / kLanes);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t l = 0; l < kLanes; ++l) {
            const Palette& palette = palettes[std::min(b * kLanes + l, palettes.size() - 1)];
            for (int k = 0; k < 4; ++k) {
                const Linear c = LinearOf(palette[static_cast<std::size_t>(k)]);
                const bool left = k == transparency.index;
                blocks[b].colour[k][0][l] = left ? kFar : c.r;
                blocks[b].colour[k][1][l] = left ? kFar : c.g;
                blocks[b].colour[k][2][l] = left ? kFar : c.b;
            }
        }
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
    TileThreads threads(ThreadsFor(static_cast<std::size_t>(grid.xTiles),
                                   kTileSize * kTileSize * 40.0 * double(palettes.size())));
    std::vector<Tile> scratch(static_cast<std::size_t>(threads.Count()));
    std::vector<CellSums> cellSums(scratch.size());
    // With seams: each tile's errors (a row a thread) and its candidates, by grid position.
    const bool seams = choice == PaletteChoice::SmoothSeams;
    std::vector<std::vector<float>> errors(scratch.size(), std::vector<float>(palettes.size()));
    std::vector<SeamTile> seamTiles(seams ? tiles : 0);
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
                CellSums& sums = cellSums[static_cast<std::size_t>(t)];
                for (std::size_t tileX = from; tileX < to; ++tileX) {
                    TakeTile(rows.data(), stride, static_cast<int>(tileX) * kTileSize, width, count,
                             transparency, oklab, tile);
                    float bestError = 0;
                    std::size_t best = 0;
                    for (std::size_t b = 0; b < blocks.size(); ++b) {
                        Dithered(tile, tileY * kTileSize, blocks[b], matching, sums);
                        for (std::size_t l = 0; l < kLanes && b * kLanes + l < palettes.size();
                             ++l) {
                            const float error = ErrorOf(tile, sums, l, oklab);
                            const std::size_t p = b * kLanes + l;
                            errors[static_cast<std::size_t>(t)][p] = error;
                            if (p == 0 || error < bestError) best = p, bestError = error;
                        }
                    }
                    chosen[static_cast<std::size_t>(TileNumber(
                        grid, static_cast<int>(tileX), tileY))] = static_cast<std::uint8_t>(best);
                    if (seams)
                        seamTiles[static_cast<std::size_t>(tileY) *
                                      static_cast<std::size_t>(grid.xTiles) +
                                  tileX] =
                            SeamTileOf(errors[static_cast<std::size_t>(t)], rows.data(), stride,
                                       count, static_cast<int>(tileX) * kTileSize, width,
                                       transparency, oklab);
                }
            },
            readNext);
    }
    if (seams) ChooseAcrossSeamsInto(grid, seamTiles, palettes, transparency, oklab, chosen);
    return chosen;
}

std::vector<std::uint8_t> ChooseTilePalettesAsDrawn(PictureSource& source, const Grid& grid,
                                                    const std::vector<Palette>& palettes,
                                                    const Transparency& transparency,
                                                    const Matching& matching,
                                                    PaletteChoice choice) {
    if (matching.DiffusesError())
        return ChooseDitheredTilePalettes(source, grid, palettes, transparency, matching, choice);
    return ChooseTilePalettes(source, grid, palettes, transparency, matching, choice);
}

bool ChoosesAlike(const Matching& a, const Matching& b) {
    if (a.match != b.match || a.DiffusesError() != b.DiffusesError()) return false;
    return !a.DiffusesError() || (a.dither == b.dither && a.strength == b.strength);
}

}  // namespace tiles
