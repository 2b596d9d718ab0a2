/*
 * Weighs each tile's palette against the steps its edges would show beside its neighbours.
 * SeamTileOf condenses a tile's pixels and its error per palette into a few candidates and the
 * mean colours along its border, after which the pixels are not needed. ChooseAcrossSeams loads
 * the palettes into a SeamSteps, which prices the steps, and chooses again round by round against
 * the neighbours' current palettes; ChooseAcrossSeamsInto puts that result in walk order. The same
 * oklab flag must go to SeamTileOf and to the choosing, because a held border does not record its
 * scale.
 */
#include "tiles/convert/tile_seams.h"

#include <algorithm>
#include <cmath>

#include "tiles/convert/oklab.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {
namespace {

// An upper bound on the work; ChooseAcrossSeams leaves earlier once a round changes nothing.
constexpr int kRounds = 8;
// A step along a border is seen more than the same error spread over a tile.
constexpr float kSeamWeight = 8.0f;
// A typical small step, which turns a step's excess into the units of a squared error.
constexpr float kTypicalStep = 0.05f;
// What a channel is held as: OKLab in 1/16384ths, RGB in 1/64ths.
constexpr float kOklabScale = 16384.0f, kRgbScale = 64.0f;

// Rounds to the nearest step and clamps, so that the narrowing cannot wrap. An RGB channel of 255
// is held as 255 * 64 = 16320, well inside the range.
std::int16_t Held(float v, float scale) {
    return std::int16_t(std::clamp(std::lround(v * scale), -32767L, 32767L));
}

}  // namespace

SpacePoint PointOf(Color c, bool oklab) {
    if (oklab) {
        const Lab lab = OklabOf(c);
        return {lab.L, lab.a, lab.b};
    }
    return {float(RedOf(c)), float(GreenOf(c)), float(BlueOf(c))};
}

TileBorder BorderOf(const Rgba* rows, std::size_t stride, int count, int x0, int width,
                    const Transparency& transparency, bool oklab) {
    TileBorder border;
    const float scale = oklab ? kOklabScale : kRgbScale;
    // Averages one run, walking from (fromX, fromY) by (dx, dy), and files it under its side and
    // number. Pixels past the picture's right edge or the band's last row are left out, so a run
    // cut short is the mean of what remains.
    const auto run = [&](int side, int r, int fromX, int fromY, int dx, int dy) {
        int sum[3] = {0, 0, 0}, pixels = 0;
        for (int i = 0; i < kSeamRunPixels; ++i) {
            const int x = fromX + i * dx, y = fromY + i * dy;
            if (x >= width || y >= count) continue;
            const Rgba pixel = rows[std::size_t(y) * stride + std::size_t(x)];
            if (transparency.IsTransparent(pixel)) continue;
            const Color c = ColorOf(pixel);
            sum[0] += RedOf(c), sum[1] += GreenOf(c), sum[2] += BlueOf(c);
            ++pixels;
        }
        // The slot stays zero, which would read as black, so readers must ask Has before using a
        // run.
        if (pixels == 0) return;
        // Adding half the divisor rounds to nearest: a sum of 1023 over 8 pixels gives 1027 / 8 =
        // 128, where plain division would give 127. The mean is taken in RGB and converted
        // afterwards, in either space.
        const auto mean = [&](int s) { return (s + pixels / 2) / pixels; };
        const SpacePoint p = PointOf(MakeColor(mean(sum[0]), mean(sum[1]), mean(sum[2])), oklab);
        border.runs[std::size_t(kSeamRuns * side + r)] = {Held(p.x, scale), Held(p.y, scale),
                                                          Held(p.z, scale)};
        border.present = std::uint8_t(border.present | 1u << (kSeamRuns * side + r));
    };
    const int last = kTileSize - 1;
    for (int r = 0; r < kSeamRuns; ++r) {
        const int along = r * kSeamRunPixels;
        run(TileBorder::Top, r, x0 + along, 0, 1, 0);
        // A band shorter than a tile has no last row to read, just as a tile cut by the right edge
        // has no last column.
        if (count == kTileSize) run(TileBorder::Bottom, r, x0 + along, last, 1, 0);
        run(TileBorder::Left, r, x0, along, 0, 1);
        if (x0 + last < width) run(TileBorder::Right, r, x0 + last, along, 0, 1);
    }
    return border;
}

// Palettes may be set in any order, as the table grows to reach p; numbers skipped on the way hold
// no colours until they are set.
void SeamSteps::SetPalette(std::size_t p, const SpacePoint* colours, int count) {
    if (m_palettes.size() <= p) m_palettes.resize(p + 1);
    Colours& own = m_palettes[p];
    own.count = std::min(count, 4);
    for (int k = 0; k < own.count; ++k) own.colour[std::size_t(k)] = colours[k];
}

SpacePoint SeamSteps::Run(const TileBorder& border, TileBorder::Side side, int run) const {
    const float unit = 1.0f / (m_oklab ? kOklabScale : kRgbScale);
    const auto& held = border.runs[std::size_t(kSeamRuns * side + run)];
    return {float(held[0]) * unit, float(held[1]) * unit, float(held[2]) * unit};
}

float SeamSteps::Distance(const SpacePoint& p, const SpacePoint& q) {
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Squared distances are enough to find the nearest. With no colours set the loop does not run and
// the first slot is returned as it stands.
SpacePoint SeamSteps::Draw(const Colours& colours, const SpacePoint& p) {
    std::size_t best = 0;
    float bestDistance = 0;
    for (std::size_t k = 0; k < std::size_t(colours.count); ++k) {
        const SpacePoint& c = colours.colour[k];
        const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (k == 0 || d < bestDistance) best = k, bestDistance = d;
    }
    return colours.colour[best];
}

// Against squared errors in RGB, an excess of 10 costs 10 * 12.8 * 8 * 8 = 8192; against plain
// distances the typical step drops out and it costs 640.
float SeamSteps::Scaled(float excess) const {
    // RGB steps are about 256 times OKLab's, and so is the typical step.
    const float typical = !m_squared ? 1.0f : m_oklab ? kTypicalStep : kTypicalStep * 256.0f;
    return excess * typical * float(kSeamRunPixels) * kSeamWeight;
}

// Goes through AddAlong with a single palette, so the two cannot drift apart.
float SeamSteps::Along(const TileBorder& own, TileBorder::Side side, std::size_t p,
                       const TileBorder& other, TileBorder::Side facing, std::size_t q) const {
    float cost = 0;
    AddAlong(
        own, side, other, facing, q, 1, [p](std::size_t) { return p; }, &cost);
    return cost;
}

std::vector<std::uint8_t> ChooseAcrossSeams(const Grid& grid, const std::vector<SeamTile>& tiles,
                                            const std::vector<Palette>& palettes,
                                            const Transparency& transparency, bool oklab) {
    SeamSteps steps(oklab);
    for (std::size_t p = 0; p < palettes.size(); ++p) {
        std::array<SpacePoint, 4> colours;
        int count = 0;
        // The transparent index is left out, since no opaque pixel is drawn with it; an index
        // outside 0..3 leaves all four colours in.
        for (int k = 0; k < 4; ++k)
            if (k != transparency.index)
                colours[std::size_t(count++)] = PointOf(palettes[p][std::size_t(k)], oklab);
        steps.SetPalette(p, colours.data(), count);
    }
    std::vector<std::uint8_t> chosen(tiles.size());
    for (std::size_t n = 0; n < tiles.size(); ++n) chosen[n] = tiles[n].palette[0];
    const int xTiles = grid.xTiles, yTiles = grid.yTiles;
    // Tiles of one colour of a checkerboard have neighbours of the other only, so each half of a
    // round chooses for its tiles apart from each other, in parallel, the same whichever thread.
    TileThreads threads(ThreadsFor(tiles.size(), 400.0));
    // One flag per thread, as char because std::vector<bool> packs its elements into shared words,
    // which threads could not write independently.
    std::vector<char> changed(std::size_t(threads.Count()), 0);
    for (int round = 0; round < kRounds; ++round) {
        std::fill(changed.begin(), changed.end(), 0);
        for (int colour = 0; colour < 2; ++colour)
            threads.Share(std::size_t(yTiles), [&](int t, std::size_t from, std::size_t to) {
                // With colour 0, row 0 visits x = 0, 2, 4 and row 1 visits x = 1, 3, 5; colour 1
                // visits the rest, and relies on the first half's choices being complete.
                for (int y = int(from); y < int(to); ++y)
                    for (int x = (y + colour) % 2; x < xTiles; x += 2) {
                        const std::size_t n = std::size_t(y) * std::size_t(xTiles) + std::size_t(x);
                        const SeamTile& tile = tiles[n];
                        if (tile.candidates < 2) continue;
                        // A copy, because the seam costs added below depend on this round's
                        // neighbours while the tile's own errors are needed afresh next round.
                        std::array<float, kSeamCandidates> cost = tile.error;
                        const auto palette = [&tile](std::size_t c) { return tile.palette[c]; };
                        const auto side = [&](std::size_t m, TileBorder::Side own,
                                              TileBorder::Side facing) {
                            steps.AddAlong(tile.border, own, tiles[m].border, facing, chosen[m],
                                           tile.candidates, palette, cost.data());
                        };
                        if (y > 0)
                            side(n - std::size_t(xTiles), TileBorder::Top, TileBorder::Bottom);
                        if (y + 1 < yTiles)
                            side(n + std::size_t(xTiles), TileBorder::Bottom, TileBorder::Top);
                        if (x > 0) side(n - 1, TileBorder::Left, TileBorder::Right);
                        if (x + 1 < xTiles) side(n + 1, TileBorder::Right, TileBorder::Left);
                        // Errors of 100 and 120 with seam costs of 60 and 10 total 160 and 130, so
                        // the second candidate wins despite its larger error. The strict
                        // comparison leaves a tie with the earlier candidate, whose own error is
                        // no larger.
                        std::size_t best = 0;
                        for (std::size_t c = 1; c < tile.candidates; ++c)
                            if (cost[c] < cost[best]) best = c;
                        if (chosen[n] != tile.palette[best])
                            chosen[n] = tile.palette[best], changed[std::size_t(t)] = 1;
                    }
            });
        // A round without changes leaves every tile facing the same neighbours, so another would
        // choose the same again.
        if (std::find(changed.begin(), changed.end(), 1) == changed.end()) break;
    }
    return chosen;
}

// Keeps a short sorted list while going through the palettes once. Errors 5, 3, 5, 0 give the
// order 3, 1, 0, 2; as palette 3 has no error, those with some are then trimmed from the end and
// it alone remains.
template <class Error>
SeamTile SeamTileOf(const std::vector<Error>& error, const Rgba* rows, std::size_t stride,
                    int count, int x0, int width, const Transparency& transparency, bool oklab) {
    SeamTile tile;
    tile.border = BorderOf(rows, stride, count, x0, width, transparency, oklab);
    std::array<std::size_t, kSeamCandidates> best{};
    std::size_t taken = 0;
    for (std::size_t p = 0; p < error.size(); ++p) {
        // Moving up only past strictly larger errors keeps the lower palette number first among
        // equals.
        std::size_t at = taken;
        while (at > 0 && error[p] < error[best[at - 1]]) --at;
        if (at >= best.size()) continue;
        // Shifts from the back to open the place; when the list is full this overwrites its last
        // and worst entry.
        for (std::size_t i = std::min(taken, best.size() - 1); i > at; --i) best[i] = best[i - 1];
        best[at] = p;
        taken = std::min(taken + 1, best.size());
    }
    while (taken > 1 && error[best[0]] == 0 && error[best[taken - 1]] > 0) --taken;
    tile.candidates = static_cast<std::uint8_t>(taken);
    for (std::size_t c = 0; c < taken; ++c) {
        // Palette numbers are held in one byte, so error may have at most 256 entries.
        tile.palette[c] = static_cast<std::uint8_t>(best[c]);
        tile.error[c] = static_cast<float>(error[best[c]]);
    }
    return tile;
}

// The template's body is in this source file, so callers elsewhere can link only to the error
// types instantiated here.
template SeamTile SeamTileOf(const std::vector<float>&, const Rgba*, std::size_t, int, int, int,
                             const Transparency&, bool);
template SeamTile SeamTileOf(const std::vector<double>&, const Rgba*, std::size_t, int, int, int,
                             const Transparency&, bool);

// chosen is not resized here, so it must already have a place for each tile number of the grid.
void ChooseAcrossSeamsInto(const Grid& grid, const std::vector<SeamTile>& tiles,
                           const std::vector<Palette>& palettes, const Transparency& transparency,
                           bool oklab, std::vector<std::uint8_t>& chosen) {
    const std::vector<std::uint8_t> across =
        ChooseAcrossSeams(grid, tiles, palettes, transparency, oklab);
    for (int y = 0; y < grid.yTiles; ++y)
        for (int x = 0; x < grid.xTiles; ++x)
            chosen[static_cast<std::size_t>(TileNumber(grid, x, y))] =
                across[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.xTiles) +
                       static_cast<std::size_t>(x)];
}

}  // namespace tiles
