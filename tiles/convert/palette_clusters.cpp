#include "tiles/convert/palette_clusters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "tiles/convert/oklab.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/convert/tile_seams.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {
namespace {

constexpr int kSummaryColours = 8;  // a tile's colours, summed up
constexpr int kSlots = 4;           // a palette's colours
// The most distinct colour sets of tiles of few colours kept; a picture of more is no simple
// pixel art, and its sets are let go.
constexpr std::size_t kMostSets = 4096;
constexpr std::uint16_t kNoSet = 0xFFFF;  // a tile of more colours than a palette holds
static_assert(kMostSets < kNoSet);
constexpr int kRounds = 16;    // rounds of fitting and reassigning
constexpr int kFitRounds = 4;  // k-means rounds within one fit
// From this round on, a palette's colours are fitted to the median of their points rather than
// the mean (each point weighed by the inverse of its distance, no nearer than kMedianReach):
// the error that counts is the mean distance, not its square.
constexpr int kMedianFrom = 4;
constexpr float kMedianReach = 0.005f;
// At this round, colours of palettes that meet across smooth borders and lie within kShare of
// each other come to be one colour (ShareNearColours); "smooth", runs within kSmooth.
constexpr int kShareRound = 8;
constexpr float kShare = 0.03f;
constexpr float kSmooth = 0.04f;
// From kMedianFrom on, the runs across each smooth border of a tile with a neighbour of another
// palette count in its palette's fit, as this many times their pixels: palettes that meet in a
// smooth area come to hold its colours, and then to share them.
constexpr float kBorderWeight = 4.0f;

struct Weighted {
    Lab lab;
    float weight = 0;  // pixels it stands for
};
using Summary = std::array<Weighted, kSummaryColours>;

// Up to eight centres side by side, so that a point's distances to all of them are taken at
// once: each the same float arithmetic as Distance2, the unused ones infinitely far.
class NearCentres {
  public:
    explicit NearCentres(const std::vector<Lab>& centres) {
        for (std::size_t k = 0; k < kWidth; ++k) {
            const Lab c = k < centres.size() ? centres[k] : Lab{1e30f, 1e30f, 1e30f};
            m_L[k] = c.L, m_a[k] = c.a, m_b[k] = c.b;
        }
    }
    static constexpr std::size_t kWidth = 8;

    // The nearest centre, the lowest number on a tie.
    std::size_t Nearest(const Lab& p) const {
        float d[kWidth];
        for (std::size_t k = 0; k < kWidth; ++k) {
            const float dL = p.L - m_L[k], da = p.a - m_a[k], db = p.b - m_b[k];
            d[k] = dL * dL + da * da + db * db;
        }
        std::size_t best = 0;
        float bestDistance = std::numeric_limits<float>::max();
        for (std::size_t k = 0; k < kWidth; ++k)
            if (d[k] < bestDistance) bestDistance = d[k], best = k;
        return best;
    }

  private:
    alignas(32) float m_L[kWidth];
    alignas(32) float m_a[kWidth];
    alignas(32) float m_b[kWidth];
};

// The point of most error (its weight times its squared distance to its nearest centre, the
// first on a tie), or none when every point lies on a centre.
template <typename ForEach>
std::optional<Lab> FarthestPoint(const ForEach& forEach, const std::vector<Lab>& centres) {
    const NearCentres near(centres);
    std::optional<Lab> farthest;
    double most = 0;
    forEach([&](const Weighted& p) {
        if (p.weight <= 0) return;
        const double error = double(p.weight) * Distance2(p.lab, centres[near.Nearest(p.lab)]);
        if (error > most) most = error, farthest = p.lab;
    });
    return farthest;
}

// Whether centre k takes the place of an earlier one.
bool Repeats(const std::vector<Lab>& centres, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j)
        if (centres[j].L == centres[k].L && centres[j].a == centres[k].a &&
            centres[j].b == centres[k].b)
            return true;
    return false;
}

// Weighted k-means of the points into centres (given their first places), at most a number of
// rounds; a centre that takes no point keeps its place. With `reseed`, a centre in the place of
// an earlier one (two colours of a palette alike) moves to the point of most error while some
// point lies off every centre, so that no colour is wasted. A round that moves no centre would be
// followed by the same rounds again, so the fit stops there and says it has settled. forEach(f)
// calls f on every point.
template <typename ForEach>
bool FitCentres(const ForEach& forEach, std::vector<Lab>& centres, int rounds,
                bool reseed = false) {
    std::vector<double> sum(4 * centres.size());
    for (int round = 0; round < rounds; ++round) {
        std::fill(sum.begin(), sum.end(), 0.0);
        const NearCentres near(centres);
        forEach([&](const Weighted& p) {
            if (p.weight <= 0) return;
            const std::size_t best = near.Nearest(p.lab);
            sum[4 * best] += double(p.weight) * p.lab.L;
            sum[4 * best + 1] += double(p.weight) * p.lab.a;
            sum[4 * best + 2] += double(p.weight) * p.lab.b;
            sum[4 * best + 3] += p.weight;
        });
        bool moved = false;
        for (std::size_t k = 0; k < centres.size(); ++k)
            if (sum[4 * k + 3] > 0) {
                const Lab next{float(sum[4 * k] / sum[4 * k + 3]),
                               float(sum[4 * k + 1] / sum[4 * k + 3]),
                               float(sum[4 * k + 2] / sum[4 * k + 3])};
                if (next.L != centres[k].L || next.a != centres[k].a || next.b != centres[k].b)
                    moved = true;
                centres[k] = next;
            }
        if (reseed)
            for (std::size_t k = 0; k < centres.size(); ++k)
                if (Repeats(centres, k))
                    if (const std::optional<Lab> farthest = FarthestPoint(forEach, centres)) {
                        centres[k] = *farthest;
                        moved = true;
                    }
        if (!moved) return true;
    }
    return false;
}

// Centres at the lightness quantiles of the weighted points, lightest first.
template <typename ForEach>
std::vector<Lab> QuantileCentres(const ForEach& forEach, std::size_t count) {
    std::vector<Weighted> sorted;
    double total = 0;
    forEach([&](const Weighted& p) {
        if (p.weight > 0) sorted.push_back(p), total += p.weight;
    });
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Weighted& x, const Weighted& y) { return x.lab.L > y.lab.L; });
    std::vector<Lab> centres(count, sorted.empty() ? Lab{} : sorted.front().lab);
    double seen = 0;
    std::size_t k = 0;
    for (const Weighted& p : sorted) {
        seen += p.weight;
        while (k < count && seen >= total * (double(k) + 0.5) / double(count)) centres[k++] = p.lab;
    }
    return centres;
}

// Centres at the lightness quantiles of the weighted points, lightest first, each the mean of
// the points in its quantile's step of a histogram of lightness, so that no copy of the points
// is held.
template <typename ForEach>
std::vector<Lab> LightnessCentres(const ForEach& forEach, std::size_t count) {
    constexpr std::size_t kSteps = 1024;
    const auto step = [](float L) {
        return std::size_t(std::clamp(int(L * float(kSteps)), 0, int(kSteps) - 1));
    };
    std::vector<double> weight(kSteps, 0.0);
    double total = 0;
    forEach([&](const Weighted& p) {
        if (p.weight > 0) weight[step(p.lab.L)] += p.weight, total += p.weight;
    });
    // Lightest first: the quantiles counted from the top step down.
    std::vector<std::size_t> at(count, kSteps - 1);
    double seen = 0;
    std::size_t k = 0;
    for (std::size_t i = kSteps; i-- > 0 && k < count;) {
        seen += weight[i];
        while (k < count && weight[i] > 0 && seen >= total * (double(k) + 0.5) / double(count))
            at[k++] = i;
    }
    std::vector<double> sum(4 * kSteps, 0.0);
    forEach([&](const Weighted& p) {
        if (p.weight <= 0) return;
        double* s = sum.data() + 4 * step(p.lab.L);
        s[0] += double(p.weight) * p.lab.L, s[1] += double(p.weight) * p.lab.a;
        s[2] += double(p.weight) * p.lab.b, s[3] += p.weight;
    });
    std::vector<Lab> centres(count);
    for (std::size_t c = 0; c < count; ++c) {
        const double* s = sum.data() + 4 * at[c];
        if (s[3] > 0) centres[c] = {float(s[0] / s[3]), float(s[1] / s[3]), float(s[2] / s[3])};
    }
    return centres;
}

// OKLab of recent colours, keyed by the colour: a tile's pixels repeat their colours.
class LabCache {
  public:
    LabCache() : m_keys(kSize, 0xFFFFFFFFu), m_labs(kSize) {}
    Lab Of(Color c) {
        const std::uint32_t bits = BitsOf(c);
        const std::size_t slot = (bits * 2654435761u) >> (32 - kBits);
        if (m_keys[slot] != bits) {
            m_keys[slot] = bits;
            m_labs[slot] = OklabOf(c);
        }
        return m_labs[slot];
    }

  private:
    static constexpr int kBits = 12;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;
    std::vector<std::uint32_t> m_keys;  // 0xFFFFFFFF: empty (no colour has those bits)
    std::vector<Lab> m_labs;
};

// Sorts a tile's colours' bits, by bytes from the lowest (as std::sort would order them).
void SortColours(std::vector<std::uint32_t>& bits, std::vector<std::uint32_t>& scratch) {
    std::uint32_t all = 0;
    for (std::uint32_t v : bits) all |= v;
    scratch.resize(bits.size());
    for (int shift = 0; shift < 32; shift += 8) {
        if (((all >> shift) & 0xFFu) == 0) continue;  // every value's byte is 0
        std::array<std::uint32_t, 257> start{};
        for (std::uint32_t v : bits) ++start[((v >> shift) & 0xFFu) + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        for (std::uint32_t v : bits) scratch[start[(v >> shift) & 0xFFu]++] = v;
        bits.swap(scratch);
    }
}

// A tile's few colours: up to four, by their bits; more than four count kSlots + 1.
struct FewColours {
    std::array<std::uint32_t, kSlots> bits{};
    int count = 0;
};

// Sums up one tile's opaque pixels (their colours' bits) as at most eight weighted colours, and
// gives its colours when they are few.
Summary Summarise(std::vector<std::uint32_t>& pixels, std::vector<std::uint32_t>& scratch,
                  LabCache& cache, FewColours& few) {
    Summary summary{};
    few = {};
    if (pixels.empty()) return summary;
    // Each colour once, weighted by its pixels.
    SortColours(pixels, scratch);
    std::vector<Weighted> points;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        if (few.count < kSlots) few.bits[std::size_t(few.count)] = pixels[i];
        few.count = std::min(few.count + 1, kSlots + 1);
        points.push_back({cache.Of(Color{pixels[i]}), float(j - i)});
        i = j;
    }
    const auto each = [&points](const auto& f) {
        for (const Weighted& p : points) f(p);
    };
    // A tile of no more colours than a summary holds is summed up as those colours.
    if (points.size() <= std::size_t(kSummaryColours)) {
        std::copy(points.begin(), points.end(), summary.begin());
        return summary;
    }
    std::vector<Lab> centres = QuantileCentres(each, kSummaryColours);
    FitCentres(each, centres, kFitRounds);
    const NearCentres near(centres);
    for (const Weighted& p : points) {
        const std::size_t best = near.Nearest(p.lab);
        summary[best].lab = centres[best];
        summary[best].weight += p.weight;
    }
    return summary;
}

Color ToColor(const Lab& lab) {
    return ColorOfLinear(LinearOf(lab));
}

int LightnessKey(Color c) {
    return 299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c);
}

// Colours of different palettes that meet across a smooth border (runs within kSmooth of each
// other drawn in them) and lie within kShare of each other come to share a slot, the nearest
// pairs first, never two colours of one palette in one slot: a smooth area that crosses tiles of
// both palettes is then drawn alike in both.
void ShareNearColours(const std::vector<std::vector<Lab>>& fitted, std::size_t colours,
                      std::vector<std::size_t>& slotOf, const Grid& grid,
                      const std::vector<TileBorder>& borders,
                      const std::vector<std::uint32_t>& cluster) {
    const std::size_t count = fitted.size();
    const SeamSteps space(true);
    std::vector<NearCentres> near;
    for (const std::vector<Lab>& palette : fitted) near.emplace_back(palette);
    // The pairs of colours that meet, each once.
    std::set<std::pair<std::size_t, std::size_t>> meeting;
    const auto meet = [&](std::size_t n, std::size_t m, TileBorder::Side side,
                          TileBorder::Side facing) {
        const std::size_t p = cluster[n], q = cluster[m];
        if (p == q || fitted[p].empty() || fitted[q].empty()) return;
        for (int r = 0; r < kSeamRuns; ++r) {
            if (!borders[n].Has(side, r) || !borders[m].Has(facing, r)) continue;
            const SpacePoint a = space.Run(borders[n], side, r);
            const SpacePoint b = space.Run(borders[m], facing, r);
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            if (dx * dx + dy * dy + dz * dz >= kSmooth * kSmooth) continue;
            const std::size_t i = p * colours + near[p].Nearest(Lab{a.x, a.y, a.z});
            const std::size_t j = q * colours + near[q].Nearest(Lab{b.x, b.y, b.z});
            meeting.insert({std::min(i, j), std::max(i, j)});
        }
    };
    for (int y = 0; y < grid.yTiles; ++y)
        for (int x = 0; x < grid.xTiles; ++x) {
            const std::size_t n = std::size_t(TileNumber(grid, x, y));
            if (x + 1 < grid.xTiles)
                meet(n, std::size_t(TileNumber(grid, x + 1, y)), TileBorder::Right,
                     TileBorder::Left);
            if (y + 1 < grid.yTiles)
                meet(n, std::size_t(TileNumber(grid, x, y + 1)), TileBorder::Bottom,
                     TileBorder::Top);
        }
    struct Pair {
        float distance;
        std::size_t i, j;
    };
    std::vector<Pair> pairs;
    for (const auto& [i, j] : meeting) {
        const float d =
            Distance2(fitted[i / colours][i % colours], fitted[j / colours][j % colours]);
        if (d < kShare * kShare) pairs.push_back({d, i, j});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& x, const Pair& y) { return x.distance < y.distance; });
    for (const Pair& pair : pairs) {
        const std::size_t a = slotOf[pair.i], b = slotOf[pair.j];
        if (a == b) continue;
        bool clash = false;
        for (std::size_t p = 0; p < count && !clash; ++p) {
            bool hasA = false, hasB = false;
            for (std::size_t k = 0; k < colours; ++k)
                hasA |= slotOf[p * colours + k] == a, hasB |= slotOf[p * colours + k] == b;
            clash = hasA && hasB;
        }
        if (clash) continue;
        const std::size_t into = std::min(a, b), from = std::max(a, b);
        for (std::size_t& slot : slotOf)
            if (slot == from) slot = into;
    }
}

// Weighted k-medians of every palette's tiles' points into the palettes' colours (each round a
// mean, each point weighed by the inverse of its distance to its colour), colours that share a
// slot fitted together: each palette's sums apart (in parallel), then each slot's in the order
// of its colours, so that the result does not depend on the threads. Says whether it settled.
bool FitShared(TileThreads& threads, const std::vector<Summary>& tiles,
               const std::vector<std::vector<std::uint32_t>>& members,
               std::vector<std::vector<Lab>>& fitted, std::size_t colours,
               const std::vector<std::size_t>& slotOf, int rounds, const Grid& grid,
               const std::vector<TileBorder>& borders, const std::vector<std::uint32_t>& cluster) {
    const std::size_t count = fitted.size();
    const SeamSteps space(true);
    const std::size_t all = count * colours;
    std::vector<double> sum(4 * all), slotSum(4 * all);
    for (int round = 0; round < rounds; ++round) {
        std::fill(sum.begin(), sum.end(), 0.0);
        threads.Share(count, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t p = from; p < to; ++p) {
                if (members[p].empty()) continue;
                const NearCentres near(fitted[p]);
                double* own = sum.data() + 4 * p * colours;
                for (std::uint32_t n : members[p])
                    for (const Weighted& w : tiles[n]) {
                        if (w.weight <= 0) continue;
                        const std::size_t k = near.Nearest(w.lab);
                        double weight = w.weight;
                        weight /= std::sqrt(double(Distance2(w.lab, fitted[p][k])) +
                                            double(kMedianReach) * kMedianReach);
                        own[4 * k] += weight * w.lab.L;
                        own[4 * k + 1] += weight * w.lab.a;
                        own[4 * k + 2] += weight * w.lab.b;
                        own[4 * k + 3] += weight;
                    }
                for (std::uint32_t n : members[p]) {
                    const TilePosition at = PositionOf(grid, std::int64_t(n));
                    const auto side = [&](int dx, int dy, TileBorder::Side mine,
                                          TileBorder::Side facing) {
                        const int x = at.tileX + dx, y = at.tileY + dy;
                        if (x < 0 || y < 0 || x >= grid.xTiles || y >= grid.yTiles) return;
                        const std::size_t m = std::size_t(TileNumber(grid, x, y));
                        if (cluster[m] == p) return;
                        for (int r = 0; r < kSeamRuns; ++r) {
                            if (!borders[n].Has(mine, r) || !borders[m].Has(facing, r)) continue;
                            const SpacePoint a = space.Run(borders[n], mine, r);
                            const SpacePoint b = space.Run(borders[m], facing, r);
                            const Lab there{b.x, b.y, b.z};
                            if (Distance2(Lab{a.x, a.y, a.z}, there) >= kSmooth * kSmooth) continue;
                            const std::size_t k = near.Nearest(there);
                            const double weight = double(kBorderWeight) * kSeamRunPixels /
                                                  std::sqrt(double(Distance2(there, fitted[p][k])) +
                                                            double(kMedianReach) * kMedianReach);
                            own[4 * k] += weight * there.L;
                            own[4 * k + 1] += weight * there.a;
                            own[4 * k + 2] += weight * there.b;
                            own[4 * k + 3] += weight;
                        }
                    };
                    side(0, -1, TileBorder::Top, TileBorder::Bottom);
                    side(0, 1, TileBorder::Bottom, TileBorder::Top);
                    side(-1, 0, TileBorder::Left, TileBorder::Right);
                    side(1, 0, TileBorder::Right, TileBorder::Left);
                }
            }
        });
        std::fill(slotSum.begin(), slotSum.end(), 0.0);
        for (std::size_t i = 0; i < all; ++i)
            for (int c = 0; c < 4; ++c)
                slotSum[4 * slotOf[i] + std::size_t(c)] += sum[4 * i + std::size_t(c)];
        bool moved = false;
        for (std::size_t i = 0; i < all; ++i) {
            const double* s = slotSum.data() + 4 * slotOf[i];
            if (s[3] <= 0 || fitted[i / colours].empty()) continue;
            const Lab next{float(s[0] / s[3]), float(s[1] / s[3]), float(s[2] / s[3])};
            Lab& c = fitted[i / colours][i % colours];
            if (next.L != c.L || next.a != c.a || next.b != c.b) moved = true;
            c = next;
        }
        if (!moved) return true;
    }
    return false;
}

// First clusters by splitting: from all tiles in one, the cluster of the largest spread of its
// tiles' mean colours is split in two at the weighted mean of its widest channel, until there
// are count of them.
void SplitClusters(const std::vector<Summary>& tiles, std::size_t count,
                   std::vector<std::uint32_t>& cluster) {
    const std::size_t cells = tiles.size();
    std::vector<Lab> mean(cells);
    std::vector<float> weight(cells, 0);
    for (std::size_t n = 0; n < cells; ++n) {
        double L = 0, a = 0, b = 0, w = 0;
        for (const Weighted& p : tiles[n])
            L += double(p.weight) * p.lab.L, a += double(p.weight) * p.lab.a,
                b += double(p.weight) * p.lab.b, w += p.weight;
        if (w > 0) mean[n] = {float(L / w), float(a / w), float(b / w)};
        weight[n] = float(w);
    }
    std::vector<std::vector<std::uint32_t>> groups(1);
    for (std::size_t n = 0; n < cells; ++n) groups[0].push_back(std::uint32_t(n));
    const auto spread = [&](const std::vector<std::uint32_t>& g, int& axis) {
        double s[3] = {0, 0, 0}, q[3] = {0, 0, 0}, w = 0;
        for (std::uint32_t n : g) {
            const double v[3] = {mean[n].L, mean[n].a, mean[n].b};
            for (int c = 0; c < 3; ++c) s[c] += weight[n] * v[c], q[c] += weight[n] * v[c] * v[c];
            w += weight[n];
        }
        double best = -1;
        axis = 0;
        for (int c = 0; c < 3; ++c) {
            const double var = w > 0 ? q[c] - s[c] * s[c] / w : 0;
            if (var > best) best = var, axis = c;
        }
        return g.size() < 2 ? -1.0 : best;
    };
    while (groups.size() < count) {
        std::size_t widest = 0;
        int axis = 0;
        double most = -1;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            int a = 0;
            const double v = spread(groups[g], a);
            if (v > most) most = v, widest = g, axis = a;
        }
        if (most < 0) break;
        std::vector<std::uint32_t>& g = groups[widest];
        const auto value = [&](std::uint32_t n) {
            return axis == 0 ? mean[n].L : axis == 1 ? mean[n].a : mean[n].b;
        };
        std::stable_sort(g.begin(), g.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return value(x) < value(y); });
        // At the weighted mean of the channel, at least one tile on each side.
        double total = 0, moment = 0;
        for (std::uint32_t n : g) total += weight[n], moment += double(weight[n]) * value(n);
        const double middle = total > 0 ? moment / total : 0;
        std::size_t cut = 1;
        while (cut + 1 < g.size() && double(value(g[cut])) < middle) ++cut;
        std::vector<std::uint32_t> upper(g.begin() + long(cut), g.end());
        g.resize(cut);
        groups.push_back(std::move(upper));
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::uint32_t n : groups[g]) cluster[n] = std::uint32_t(g);
}

}  // namespace

std::uint64_t TilePaletteSetBytes(const Grid& grid, std::int64_t pictureWidth) {
    const std::uint64_t cells =
        std::uint64_t(std::max(grid.xTiles, 0)) * std::uint64_t(std::max(grid.yTiles, 0));
    const std::uint64_t band = std::uint64_t(std::max<std::int64_t>(pictureWidth, 0)) * kTileSize *
                               (sizeof(Rgba) + sizeof(Lab));
    // The summaries and borders, each tile's cluster, the other start's, its number in its
    // cluster's list, its cost and its palette, and the split start's mean colour, weight and
    // number in its part (five words).
    // Each tile's colour set's number, and at most kMostSets sets of few colours: each set
    // (a vector and its colours, about 56 bytes), its node in the table of sets (about 112), its
    // copy for the packer and the packer's copies and tables of it (about 150; TileColoursBytes).
    // The packing's per-tile numbers come before the clusters' words are taken.
    const std::uint64_t few = cells * sizeof(std::uint16_t) + (kMostSets + 1) * 384;
    return cells * (sizeof(Summary) + sizeof(TileBorder) + 9 * sizeof(std::uint32_t) + 1) + band +
           few;
}

TilePalettes ChooseTilePaletteSet(PictureSource& source, const Grid& grid, int palettes,
                                  const Transparency& transparency) {
    const std::size_t cells = std::size_t(grid.xTiles) * std::size_t(grid.yTiles);
    std::vector<Summary> tiles(cells, Summary{});  // in walk order
    std::vector<TileBorder> borders(cells);
    std::optional<Color> transparentColour;
    const int width = int(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height = int(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    // Two bands: the next one is read while the last one is summed up.
    const std::size_t stride = std::size_t(source.Width());
    std::vector<Rgba> rows[2] = {std::vector<Rgba>(stride * kTileSize),
                                 std::vector<Rgba>(stride * kTileSize)};
    // Each tile is summed up from its own pixels alone: which thread does it changes nothing.
    TileThreads threads(ThreadsFor(cells, 3e4));
    struct Scratch {
        std::vector<std::uint32_t> pixels, sorting;
        LabCache cache;
    };
    std::vector<Scratch> scratch{std::size_t(threads.Count())};
    // Each tile's colours while they are few (pixel art): its set's number, kNoSet for a tile of
    // more colours than a palette holds, until there are more than kMostSets sets.
    const int capacity = transparency.Enabled() ? kSlots - 1 : kSlots;
    bool collecting = true;
    bool crowded = false;                        // a tile has more colours than a palette holds
    std::vector<std::uint16_t> setOf(cells, 0);  // tiles beyond the picture have no colours
    std::vector<ColourSet> sets(1);
    std::map<ColourSet, std::uint16_t> setNumbers{{ColourSet{}, 0}};
    std::vector<FewColours> bandColours(std::size_t(grid.xTiles));
    const auto bandRows = [&](int tileY) {
        return std::min(kTileSize, height - tileY * kTileSize);
    };
    if (height > 0) source.ReadRows(bandRows(0), rows[0].data());
    for (int tileY = 0; tileY * kTileSize < height; ++tileY) {
        const int count = bandRows(tileY);
        const Rgba* band = rows[tileY % 2].data();
        if (transparency.Enabled() && !transparentColour)
            for (int r = 0; r < count && !transparentColour; ++r)
                for (int x = 0; x < width; ++x) {
                    const Rgba pixel = band[std::size_t(r) * stride + std::size_t(x)];
                    if (transparency.IsTransparent(pixel)) {
                        transparentColour = ColorOf(pixel);
                        break;
                    }
                }
        const auto readNext = [&] {
            if ((tileY + 1) * kTileSize < height)
                source.ReadRows(bandRows(tileY + 1), rows[(tileY + 1) % 2].data());
        };
        threads.Share(
            std::size_t(grid.xTiles),
            [&](int t, std::size_t from, std::size_t to) {
                Scratch& own = scratch[std::size_t(t)];
                for (std::size_t tileX = from; tileX < to; ++tileX) {
                    own.pixels.clear();
                    const int x0 = int(tileX) * kTileSize;
                    const int x1 = std::min(width, x0 + kTileSize);
                    for (int r = 0; r < count; ++r)
                        for (int x = x0; x < x1; ++x) {
                            const Rgba pixel = band[std::size_t(r) * stride + std::size_t(x)];
                            if (!transparency.IsTransparent(pixel))
                                own.pixels.push_back(BitsOf(ColorOf(pixel)));
                        }
                    const std::size_t n = std::size_t(TileNumber(grid, int(tileX), tileY));
                    tiles[n] = Summarise(own.pixels, own.sorting, own.cache, bandColours[tileX]);
                    borders[n] = BorderOf(band, stride, count, x0, width, transparency, true);
                }
            },
            readNext);
        for (int tileX = 0; tileX < grid.xTiles && collecting; ++tileX) {
            const FewColours& few = bandColours[std::size_t(tileX)];
            if (few.count > capacity) {
                crowded = true;
                setOf[std::size_t(TileNumber(grid, tileX, tileY))] = kNoSet;
                continue;
            }
            ColourSet set;
            for (int k = 0; k < few.count; ++k) set.push_back(Color{few.bits[std::size_t(k)]});
            const auto [at, added] = setNumbers.emplace(set, std::uint16_t(sets.size()));
            if (added) sets.push_back(std::move(set));
            setOf[std::size_t(TileNumber(grid, tileX, tileY))] = at->second;
            if (sets.size() > kMostSets) {
                collecting = false;
                setOf = {};
                sets = {};
                setNumbers = {};
            }
        }
    }

    // Every tile of few enough colours, which the packer fits into the palettes allowed: that
    // packing draws every pixel exactly. A palette holds no more than 2^capacity - 1 sets of its
    // colours besides the empty one, and no more than capacity colours: pictures of more sets or
    // colours than the palettes can hold are not tried.
    const auto fits = [&] {
        if (sets.size() > std::size_t(palettes) * ((std::size_t{1} << capacity) - 1) + 1)
            return false;
        std::set<Color> colours;
        for (const ColourSet& set : sets) colours.insert(set.begin(), set.end());
        return colours.size() <= std::size_t(palettes) * std::size_t(capacity);
    };
    if (collecting && !crowded && cells > 0 && fits()) {
        TileColours few;
        few.transparentColour = transparentColour;
        few.setOf.resize(cells);
        std::vector<std::uint32_t> renumbered(sets.size(), UINT32_MAX);
        for (std::size_t n = 0; n < cells; ++n) {
            std::uint32_t& number = renumbered[setOf[n]];
            if (number == UINT32_MAX) {
                number = std::uint32_t(few.distinct.size());
                few.distinct.push_back(sets[setOf[n]]);
            }
            few.setOf[n] = number;
        }
        PicturePalettes packed = PackPicturePalettes(few, grid, transparency, palettes);
        if (!packed.refusal) return {std::move(packed.palettes), std::move(packed.paletteOf)};
    }

    const std::size_t colours = std::size_t(capacity);
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(palettes), cells));
    // First clusters: tiles by their mean lightness, in equal parts.
    std::vector<std::uint32_t> cluster(cells, 0);
    {
        std::vector<std::size_t> order(cells);
        std::vector<float> meanL(cells, 0);
        for (std::size_t n = 0; n < cells; ++n) {
            order[n] = n;
            double sum = 0, weight = 0;
            for (const Weighted& w : tiles[n])
                sum += double(w.weight) * w.lab.L, weight += w.weight;
            meanL[n] = weight > 0 ? float(sum / weight) : 0;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return meanL[a] > meanL[b]; });
        for (std::size_t i = 0; i < cells; ++i)
            cluster[order[i]] = std::uint32_t(i * count / std::max<std::size_t>(cells, 1));
    }

    std::vector<std::vector<Lab>> fitted(count);
    std::vector<std::vector<std::uint32_t>> members(count);
    std::vector<char> settled(count, 0);
    // Each palette colour's slot: colours that share one are one colour, fitted to the points
    // of all of them.
    std::vector<std::size_t> slotOf(count * colours);
    for (std::size_t i = 0; i < slotOf.size(); ++i) slotOf[i] = i;
    std::vector<std::size_t> changed(std::size_t(threads.Count()), 0);
    const std::size_t lanes = (count * colours + 7) / 8 * 8;
    std::vector<float> sideL(lanes, 0.0f), sideA(lanes, 0.0f), sideB(lanes, 0.0f);
    std::vector<std::vector<float>> distances(std::size_t(threads.Count()),
                                              std::vector<float>(lanes));
    std::vector<std::vector<double>> errors(std::size_t(threads.Count()),
                                            std::vector<double>(count));
    std::vector<float> tileCost(cells, 0.0f);  // each tile's error and steps in its palette
    const auto rounds = [&](int first, int last) {
        for (int round = first; round < last; ++round) {
            // Each cluster's colours fitted to its tiles', clusters apart from each other.
            for (auto& list : members) list.clear();
            for (std::size_t n = 0; n < cells; ++n) members[cluster[n]].push_back(std::uint32_t(n));
            if (round == 0)
                for (std::size_t p = 0; p < count; ++p) {
                    const auto each = [&tiles, &list = members[p]](const auto& f) {
                        for (std::uint32_t n : list)
                            for (const Weighted& w : tiles[n]) f(w);
                    };
                    if (!members[p].empty()) fitted[p] = LightnessCentres(each, colours);
                }
            if (round == kShareRound)
                ShareNearColours(fitted, colours, slotOf, grid, borders, cluster);
            if (round < kMedianFrom) {
                threads.Share(count, [&](int, std::size_t from, std::size_t to) {
                    for (std::size_t p = from; p < to; ++p) {
                        const auto each = [&tiles, &list = members[p]](const auto& f) {
                            for (std::uint32_t n : list)
                                for (const Weighted& w : tiles[n]) f(w);
                        };
                        settled[p] = 1;
                        if (members[p].empty()) {
                            if (fitted[p].empty()) fitted[p].assign(colours, Lab{});
                            continue;
                        }
                        settled[p] = FitCentres(each, fitted[p], kFitRounds, true);
                    }
                });
            } else {
                std::fill(settled.begin(), settled.end(), 1);
                if (!FitShared(threads, tiles, members, fitted, colours, slotOf, kFitRounds, grid,
                               borders, cluster))
                    settled[0] = 0;
            }
            // Every tile to the palette that draws it best with its seams (below), the lowest
            // number on a tie. Every palette's colours side by side, so that a summary colour's
            // distances to all of them are taken at once; each palette's error is still summed over
            // the tile's colours in their order.
            for (std::size_t p = 0; p < count; ++p)
                for (std::size_t k = 0; k < colours; ++k) {
                    const Lab& c = fitted[p][k];
                    sideL[p * colours + k] = c.L, sideA[p * colours + k] = c.a;
                    sideB[p * colours + k] = c.b;
                }
            std::fill(changed.begin(), changed.end(), 0);
            SeamSteps steps(true);
            for (std::size_t p = 0; p < count; ++p) {
                SpacePoint points[4];
                for (std::size_t k = 0; k < colours; ++k)
                    points[k] = {fitted[p][k].L, fitted[p][k].a, fitted[p][k].b};
                steps.SetPalette(p, points, int(colours));
            }
            // The tiles of one colour of a checkerboard, then the other's: a tile's neighbours
            // keep their palettes while it chooses, whichever thread.
            for (int colour = 0; colour < 2; ++colour)
                threads.Share(std::size_t(grid.yTiles), [&](int t, std::size_t from,
                                                            std::size_t to) {
                    std::vector<float>& d = distances[std::size_t(t)];
                    std::vector<double>& error = errors[std::size_t(t)];
                    for (int row = int(from); row < int(to); ++row)
                        for (int column = (row + colour) % 2; column < grid.xTiles; column += 2) {
                            const std::size_t n = std::size_t(TileNumber(grid, column, row));
                            std::fill(error.begin(), error.end(), 0.0);
                            for (const Weighted& w : tiles[n]) {
                                if (w.weight <= 0) continue;
                                for (std::size_t i = 0; i < lanes; ++i) {
                                    const float dL = w.lab.L - sideL[i], da = w.lab.a - sideA[i],
                                                db = w.lab.b - sideB[i];
                                    d[i] = dL * dL + da * da + db * db;
                                }
                                for (std::size_t p = 0; p < count; ++p) {
                                    const float* near = d.data() + p * colours;
                                    float least = near[0];
                                    for (std::size_t k = 1; k < colours; ++k)
                                        least = std::min(least, near[k]);
                                    error[p] += double(w.weight) * least;
                                }
                            }
                            // Among its palettes of least error (the lowest number first on a tie),
                            // the one of least error plus the steps its border would show against
                            // its neighbours' in their palettes.
                            std::array<std::uint32_t, kSeamCandidates> candidate{};
                            std::size_t taken = 0;
                            for (std::size_t p = 0; p < count; ++p) {
                                std::size_t at = taken;
                                while (at > 0 && error[p] < error[candidate[at - 1]]) --at;
                                if (at >= candidate.size()) continue;
                                for (std::size_t i = std::min(taken, candidate.size() - 1); i > at;
                                     --i)
                                    candidate[i] = candidate[i - 1];
                                candidate[at] = std::uint32_t(p);
                                taken = std::min(taken + 1, candidate.size());
                            }
                            std::array<double, kSeamCandidates> cost{};
                            for (std::size_t c = 0; c < taken; ++c) cost[c] = error[candidate[c]];
                            const TilePosition at = PositionOf(grid, std::int64_t(n));
                            const auto side = [&](int dx, int dy, TileBorder::Side own,
                                                  TileBorder::Side facing) {
                                const int x = at.tileX + dx, y = at.tileY + dy;
                                if (x < 0 || y < 0 || x >= grid.xTiles || y >= grid.yTiles) return;
                                const std::size_t m = std::size_t(TileNumber(grid, x, y));
                                steps.AddAlong(
                                    borders[n], own, borders[m], facing, cluster[m], taken,
                                    [&candidate](std::size_t c) { return candidate[c]; },
                                    cost.data());
                            };
                            if (taken > 1) {
                                side(0, -1, TileBorder::Top, TileBorder::Bottom);
                                side(0, 1, TileBorder::Bottom, TileBorder::Top);
                                side(-1, 0, TileBorder::Left, TileBorder::Right);
                                side(1, 0, TileBorder::Right, TileBorder::Left);
                            }
                            std::size_t best = 0;
                            for (std::size_t c = 1; c < taken; ++c)
                                if (cost[c] < cost[best]) best = c;
                            const std::uint32_t chosen = taken > 0 ? candidate[best] : cluster[n];
                            tileCost[n] = taken > 0 ? float(cost[best]) : 0.0f;
                            if (chosen != cluster[n])
                                ++changed[std::size_t(t)], cluster[n] = chosen;
                        }
                });
            // No tile moved and no fit moved a colour: every round after this one would be the
            // same again.
            std::size_t moved = 0;
            for (std::size_t c : changed) moved += c;
            if (round > kShareRound && moved == 0 &&
                std::find(settled.begin(), settled.end(), 0) == settled.end())
                return;
        }
    };
    // Two starts, the first rounds from each: the clusters by lightness, and those split by
    // the tiles' mean colours (SplitClusters); the rounds go on from the one of less error and
    // steps, the first on a tie. Either may hold a small area of its own colour apart where the
    // other lumps it in with others.
    const auto total = [&] {
        double sum = 0;
        for (float c : tileCost) sum += c;
        return sum;
    };
    rounds(0, kMedianFrom);
    const double byLightness = total();
    std::vector<std::uint32_t> lightnessClusters = cluster;
    std::vector<std::vector<Lab>> lightnessColours = fitted;
    SplitClusters(tiles, count, cluster);
    for (auto& colour : fitted) colour.clear();
    rounds(0, kMedianFrom);
    if (byLightness <= total()) {
        cluster.swap(lightnessClusters);
        fitted.swap(lightnessColours);
    }
    lightnessClusters = {};
    lightnessColours = {};
    rounds(kMedianFrom, kRounds);

    // A palette whose tiles have no more colours among them than it holds takes those colours.
    std::vector<ColourSet> exact(count);
    if (collecting) {
        std::vector<char> mixed(count, 0);
        for (std::size_t n = 0; n < cells; ++n) {
            const std::uint32_t p = cluster[n];
            if (mixed[p]) continue;
            if (setOf[n] == kNoSet) {
                mixed[p] = 1;
                continue;
            }
            for (Color c : sets[setOf[n]])
                if (std::find(exact[p].begin(), exact[p].end(), c) == exact[p].end())
                    exact[p].push_back(c);
            if (exact[p].size() > colours) mixed[p] = 1;
        }
        for (std::size_t p = 0; p < count; ++p)
            if (mixed[p]) exact[p].clear();
    }

    // Palettes in order of first use along the walk; the unused ones dropped.
    TilePalettes result;
    std::vector<int> number(count, -1);
    result.paletteOf.resize(cells);
    for (std::size_t n = 0; n < cells; ++n) {
        int& k = number[cluster[n]];
        if (k < 0) {
            k = int(result.palettes.size());
            std::vector<Color> chosen = exact[cluster[n]];
            std::sort(chosen.begin(), chosen.end());
            if (chosen.empty())
                for (const Lab& lab : fitted[cluster[n]]) chosen.push_back(ToColor(lab));
            std::stable_sort(chosen.begin(), chosen.end(),
                             [](Color a, Color b) { return LightnessKey(a) > LightnessKey(b); });
            Palette palette{};
            std::size_t next = 0;
            for (int slot = 0; slot < 4; ++slot)
                palette[std::size_t(slot)] = slot == transparency.index
                                                 ? transparentColour.value_or(chosen.front())
                                                 : chosen[std::min(next++, chosen.size() - 1)];
            result.palettes.push_back(palette);
        }
        result.paletteOf[n] = std::uint8_t(k);
    }
    if (result.palettes.empty()) result.palettes.push_back(kDefaultPalette);
    return result;
}

}  // namespace tiles
