#include "tiles/convert/palette_clusters.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "tiles/convert/oklab.h"
#include "tiles/convert/palette_sharing.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {
namespace {

constexpr int kSummaryColours = 8;  // a tile's colours, summed up
constexpr int kRounds = 16;         // rounds of fitting and reassigning
constexpr int kFitRounds = 4;       // k-means rounds within one fit

using Weighted = WeightedColour;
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

// Weighted k-means of the points into centres (given their first places), at most a number of
// rounds; a centre that takes no point keeps its place. A round that moves no centre would be
// followed by the same rounds again, so the fit stops there and says it has settled.
// forEach(f) calls f on every point.
template <typename ForEach>
bool FitCentres(const ForEach& forEach, std::vector<Lab>& centres, int rounds) {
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

// Sums up one tile's opaque pixels (their colours' bits) as at most eight weighted colours.
Summary Summarise(std::vector<std::uint32_t>& pixels, std::vector<std::uint32_t>& scratch,
                  LabCache& cache) {
    Summary summary{};
    if (pixels.empty()) return summary;
    // Each colour once, weighted by its pixels.
    SortColours(pixels, scratch);
    std::vector<Weighted> points;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        points.push_back({cache.Of(Color{pixels[i]}), float(j - i)});
        i = j;
    }
    const auto each = [&points](const auto& f) {
        for (const Weighted& p : points) f(p);
    };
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

}  // namespace

std::uint64_t TilePaletteSetBytes(const Grid& grid, std::int64_t pictureWidth) {
    const std::uint64_t cells =
        std::uint64_t(std::max(grid.xTiles, 0)) * std::uint64_t(std::max(grid.yTiles, 0));
    const std::uint64_t band = std::uint64_t(std::max<std::int64_t>(pictureWidth, 0)) * kTileSize *
                               (sizeof(Rgba) + sizeof(Lab));
    // The summaries, each tile's cluster, its number in its cluster's list and its palette, and
    // the first fit's copy of a cluster's colours (an equal part of all).
    return cells * (sizeof(Summary) + 2 * sizeof(std::uint32_t) + 1) + cells * sizeof(Summary) / 2 +
           band;
}

TilePalettes ChooseTilePaletteSet(PictureSource& picture, const Grid& grid, int palettes,
                                  const Transparency& transparency) {
    SeamTap source(picture, grid, transparency);  // the tile borders' pixels kept as rows pass
    const std::size_t cells = std::size_t(grid.xTiles) * std::size_t(grid.yTiles);
    std::vector<Summary> tiles(cells, Summary{});  // in walk order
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
                    tiles[std::size_t(TileNumber(grid, int(tileX), tileY))] =
                        Summarise(own.pixels, own.sorting, own.cache);
                }
            },
            readNext);
    }

    const std::size_t colours = transparency.Enabled() ? 3 : 4;
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(palettes), cells));
    // First clusters: tiles by their mean lightness, in equal parts.
    std::vector<std::size_t> order(cells);
    std::vector<float> meanL(cells, 0);
    for (std::size_t n = 0; n < cells; ++n) {
        order[n] = n;
        double sum = 0, weight = 0;
        for (const Weighted& w : tiles[n]) sum += double(w.weight) * w.lab.L, weight += w.weight;
        meanL[n] = weight > 0 ? float(sum / weight) : 0;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return meanL[a] > meanL[b]; });
    std::vector<std::uint32_t> cluster(cells, 0);
    for (std::size_t i = 0; i < cells; ++i)
        cluster[order[i]] = std::uint32_t(i * count / std::max<std::size_t>(cells, 1));

    std::vector<std::vector<Lab>> fitted(count);
    std::vector<std::vector<std::uint32_t>> members(count);
    std::vector<char> settled(count, 0);
    std::vector<char> changed(std::size_t(threads.Count()), 0);
    const std::size_t lanes = (count * colours + 7) / 8 * 8;
    std::vector<float> sideL(lanes, 0.0f), sideA(lanes, 0.0f), sideB(lanes, 0.0f);
    std::vector<std::vector<float>> distances(std::size_t(threads.Count()),
                                              std::vector<float>(lanes));
    std::vector<std::vector<double>> errors(std::size_t(threads.Count()),
                                            std::vector<double>(count));
    for (int round = 0; round < kRounds; ++round) {
        // Each cluster's colours fitted to its tiles', clusters apart from each other.
        for (auto& list : members) list.clear();
        for (std::size_t n = 0; n < cells; ++n) members[cluster[n]].push_back(std::uint32_t(n));
        // The first places of the colours from a copy of a cluster's colours, one cluster at a
        // time, so that only one copy is held.
        if (round == 0)
            for (std::size_t p = 0; p < count; ++p) {
                const auto each = [&tiles, &list = members[p]](const auto& f) {
                    for (std::uint32_t n : list)
                        for (const Weighted& w : tiles[n]) f(w);
                };
                if (!members[p].empty()) fitted[p] = QuantileCentres(each, colours);
            }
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
                settled[p] = FitCentres(each, fitted[p], kFitRounds);
            }
        });
        // Every tile to the palette that draws it best, the lowest number on a tie. Every
        // palette's colours side by side, so that a summary colour's distances to all of them
        // are taken at once; each palette's error is still summed over the tile's colours in
        // their order.
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t k = 0; k < colours; ++k) {
                const Lab& c = fitted[p][k];
                sideL[p * colours + k] = c.L, sideA[p * colours + k] = c.a;
                sideB[p * colours + k] = c.b;
            }
        std::fill(changed.begin(), changed.end(), 0);
        threads.Share(cells, [&](int t, std::size_t from, std::size_t to) {
            std::vector<float>& d = distances[std::size_t(t)];
            std::vector<double>& error = errors[std::size_t(t)];
            for (std::size_t n = from; n < to; ++n) {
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
                        for (std::size_t k = 1; k < colours; ++k) least = std::min(least, near[k]);
                        error[p] += double(w.weight) * least;
                    }
                }
                double best = std::numeric_limits<double>::max();
                std::uint32_t chosen = cluster[n];
                for (std::size_t p = 0; p < count; ++p)
                    if (error[p] < best) best = error[p], chosen = std::uint32_t(p);
                if (chosen != cluster[n]) changed[std::size_t(t)] = 1, cluster[n] = chosen;
            }
        });
        // No tile moved and no fit moved a colour: every round after this one would be the
        // same again.
        if (std::find(changed.begin(), changed.end(), 1) == changed.end() &&
            std::find(settled.begin(), settled.end(), 0) == settled.end())
            break;
    }

    // Palettes that meet at smooth borders drawn there in shared colours.
    ShareSeamColours(grid, source.Seams(), cluster, fitted,
                     [&](std::size_t n) { return std::span(tiles[n]); });

    // Palettes in order of first use along the walk; the unused ones dropped.
    TilePalettes result;
    std::vector<int> number(count, -1);
    result.paletteOf.resize(cells);
    for (std::size_t n = 0; n < cells; ++n) {
        int& k = number[cluster[n]];
        if (k < 0) {
            k = int(result.palettes.size());
            std::vector<Color> chosen;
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
