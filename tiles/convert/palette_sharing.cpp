#include "tiles/convert/palette_sharing.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "tiles/convert/tile_threads.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

// Sums of a half border's side: red, green, blue, pixels; pixels past 8 mark a transparent one.
constexpr std::size_t kSum = 4;
constexpr std::size_t kRun = 4096;  // tiles summed together before their sums are added up
// A colour cache: 4096 colours and their OKLab.
constexpr std::size_t kLabCacheBits = 12;
constexpr std::uint64_t kLabCacheBytes =
    (std::uint64_t{1} << kLabCacheBits) * (sizeof(Rgba) + sizeof(Lab));
constexpr std::uint32_t kTransparentMark = 1u << 20;

void AddTo(std::uint32_t* sum, Rgba pixel, const Transparency& rule) {
    if (rule.IsTransparent(pixel)) {
        sum[3] += kTransparentMark;
        return;
    }
    const Color c = ColorOf(pixel);
    sum[0] += RedOf(c), sum[1] += GreenOf(c), sum[2] += BlueOf(c), ++sum[3];
}

// The mean of a half border's side, alpha 0 unless it holds its 8 opaque pixels; the sums
// cleared.
Rgba MeanOf(std::uint32_t* sum) {
    Rgba mean = 0;
    if (sum[3] == 8)
        mean = Rgba((sum[0] + 4) / 8) | Rgba((sum[1] + 4) / 8) << 8 | Rgba((sum[2] + 4) / 8) << 16 |
               Rgba{0xFF} << 24;
    sum[0] = sum[1] = sum[2] = sum[3] = 0;
    return mean;
}

}  // namespace

SeamTap::SeamTap(PictureSource& source, const Grid& grid, const Transparency& transparency)
    : PictureSource(source.Name(), source.Width(), source.RowsLeft(), source.Streams()),
      m_source(source),
      m_grid(grid),
      m_rule(transparency),
      m_seams(std::size_t(std::max(grid.xTiles, 0)) * std::size_t(std::max(grid.yTiles, 0))),
      m_across(std::size_t(std::max(grid.xTiles, 0)) * 4 * kSum, 0),
      m_down(std::size_t(std::max(grid.xTiles, 0)) * 4 * kSum, 0) {
    m_palette = source.StoredPalette();
}

std::uint64_t SeamSharingBytes(const Grid& grid, int palettes) {
    const std::uint64_t across = std::uint64_t(std::max(grid.xTiles, 0));
    const std::uint64_t cells = across * std::uint64_t(std::max(grid.yTiles, 0));
    const std::uint64_t nodes = 4 * std::uint64_t(std::max(palettes, 0));
    // The seams and a band's sums; a colour cache for each of up to 8 threads; the meetings in
    // the threads' hash maps (each border half adds at most one, each map holds at most one a
    // pair of colours; about 64 bytes an entry) and in one list; each colour's sums and group.
    const std::uint64_t pairs = nodes * nodes / 2;
    const std::uint64_t entries = std::min(4 * cells, 8 * pairs);
    const std::uint64_t listed = std::min(4 * cells, pairs);
    const std::uint64_t runs = (cells + kRun - 1) / kRun;
    return cells * sizeof(TileSeams) + 2 * across * 4 * kSum * sizeof(std::uint32_t) +
           8 * kLabCacheBytes + entries * 64 + listed * (3 * sizeof(double)) +
           nodes * (8 * sizeof(double) + 48) + runs * nodes * 4 * sizeof(double);
}

void SeamTap::ReadRows(int count, Rgba* out) {
    TakeRows(count);
    m_source.ReadRows(count, out);
    for (int r = 0; r < count; ++r) Take(out + std::size_t(r) * std::size_t(Width()));
}

void SeamTap::Take(const Rgba* row) {
    const int y = m_row++;
    const int tileY = y / kTileSize, within = y % kTileSize, half = within / 8;
    if (tileY >= m_grid.yTiles) return;
    const int width = Width();
    // Right borders: the last pixel of a tile and the first of the next.
    for (int tileX = 0; tileX + 1 < m_grid.xTiles; ++tileX) {
        const int x = tileX * kTileSize + kTileSize - 1;
        if (x + 1 >= width) break;
        std::uint32_t* sum =
            m_across.data() + (std::size_t(tileX) * 4 + 2 * std::size_t(half)) * kSum;
        AddTo(sum, row[x], m_rule);
        AddTo(sum + kSum, row[x + 1], m_rule);
    }
    const bool bandEnds = within == kTileSize - 1 || m_row == Height();
    if (bandEnds)
        for (int tileX = 0; tileX + 1 < m_grid.xTiles; ++tileX) {
            TileSeams& seams = m_seams[std::size_t(TileNumber(m_grid, tileX, tileY))];
            for (std::size_t k = 0; k < 4; ++k)
                seams.pairs[k] = MeanOf(m_across.data() + (std::size_t(tileX) * 4 + k) * kSum);
        }
    // Bottom borders: the last row of a band of tiles and the first of the next.
    const bool last = within == kTileSize - 1 && tileY + 1 < m_grid.yTiles;
    const bool first = within == 0 && tileY > 0;
    if (!last && !first) return;
    const int columns = std::min(width, m_grid.xTiles * kTileSize);
    for (int x = 0; x < columns; ++x) {
        const std::size_t tileX = std::size_t(x / kTileSize);
        AddTo(m_down.data() +
                  (tileX * 4 + 2 * std::size_t(x % kTileSize / 8) + (first ? 1 : 0)) * kSum,
              row[x], m_rule);
    }
    if (first)
        for (int tileX = 0; tileX < m_grid.xTiles; ++tileX) {
            TileSeams& seams = m_seams[std::size_t(TileNumber(m_grid, tileX, tileY - 1))];
            for (std::size_t k = 0; k < 4; ++k)
                seams.pairs[4 + k] = MeanOf(m_down.data() + (std::size_t(tileX) * 4 + k) * kSum);
        }
}

namespace {

// A border half is smooth where the means either side lie this close (OKLab).
constexpr float kSmooth = 0.05f;
// Colours farther apart than this are left to themselves: what lies between them differs.
constexpr float kFar = 0.12f;
// What a pixel pair across a smooth border weighs, in squared OKLab error of one pixel, for each
// unit of colour step between the colours its two sides take.
constexpr double kPull = 0.1;
// Steps below this weigh as this, so that the pull stays finite as two colours meet.
constexpr double kLeast = 0.002;
// Colours of different palettes pulled this close are made one.
constexpr float kSame = 0.004f;
constexpr int kRounds = 8;  // rounds of choosing tiles' palettes, meetings and fitting
constexpr int kSteps = 8;   // steps of the pulled fit within a round

// The nearest of a palette's colours, the lowest number on a tie.
std::size_t NearestOf(const std::vector<Lab>& palette, const Lab& c) {
    std::size_t best = 0;
    float bestDistance = Distance2(palette[0], c);
    for (std::size_t k = 1; k < palette.size(); ++k) {
        const float d = Distance2(palette[k], c);
        if (d < bestDistance) bestDistance = d, best = k;
    }
    return best;
}

// The error of drawing a tile's colours in a palette: squared distances weighted by pixels,
// summed in the colours' order; once past `bound`, some figure past it.
double ErrorIn(std::span<const WeightedColour> tile, const std::vector<Lab>& palette,
               double bound) {
    double error = 0;
    for (const WeightedColour& c : tile) {
        if (c.weight <= 0) continue;
        error += double(c.weight) * Distance2(c.lab, palette[NearestOf(palette, c.lab)]);
        if (error > bound) break;
    }
    return error;
}

// OKLab of recent colours, keyed by the colour: a smooth area's borders repeat their colours.
class LabCache {
  public:
    LabCache() : m_keys(kSize, 0u), m_labs(kSize) {}
    Lab Of(Rgba opaque) {
        const std::size_t slot = (opaque * 2654435761u) >> (32 - kBits);
        if (m_keys[slot] != opaque) {
            m_keys[slot] = opaque;
            m_labs[slot] = OklabOf(ColorOf(opaque));
        }
        return m_labs[slot];
    }

  private:
    static constexpr std::size_t kBits = kLabCacheBits;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;
    std::vector<Rgba> m_keys;  // 0: empty (every colour kept is opaque)
    std::vector<Lab> m_labs;
};

// Pixel pairs that meet across smooth borders between tiles of two palettes, by the colours their
// sides take there: the colours' numbers (palette · colours + colour), the lower first.
struct Meeting {
    std::size_t u, v;
    double pairs;
};

std::vector<Meeting> Meetings(const Grid& grid, const std::vector<TileSeams>& seams,
                              const std::vector<std::uint32_t>& paletteOf,
                              const std::vector<std::vector<Lab>>& centres, TileThreads& threads,
                              std::vector<LabCache>& caches) {
    const std::size_t colours = centres.front().size();
    const std::size_t nodes = centres.size() * colours;
    // A map a thread; the counts are whole numbers, so the sums are the same in any order.
    std::vector<std::unordered_map<std::uint64_t, double>> maps(std::size_t(threads.Count()));
    const auto meet = [&](std::unordered_map<std::uint64_t, double>& meeting, LabCache& cache,
                          std::size_t n, std::size_t m, std::size_t border) {
        const std::uint32_t p = paletteOf[n], q = paletteOf[m];
        if (p == q) return;
        for (std::size_t half = 0; half < 2; ++half) {
            const Rgba a = seams[n].pairs[4 * border + 2 * half];
            const Rgba b = seams[n].pairs[4 * border + 2 * half + 1];
            if (AlphaOf(a) == 0 || AlphaOf(b) == 0) continue;
            const Lab la = cache.Of(a), lb = cache.Of(b);
            if (Distance2(la, lb) >= kSmooth * kSmooth) continue;
            const std::size_t i = NearestOf(centres[p], la), j = NearestOf(centres[q], lb);
            if (Distance2(centres[p][i], centres[q][j]) >= kFar * kFar) continue;
            std::uint64_t x = p * colours + i, y = q * colours + j;
            if (x > y) std::swap(x, y);
            meeting[x * nodes + y] += 8;
        }
    };
    threads.Share(std::size_t(grid.yTiles), [&](int t, std::size_t from, std::size_t to) {
        auto& meeting = maps[std::size_t(t)];
        LabCache& cache = caches[std::size_t(t)];
        for (int y = int(from); y < int(to); ++y)
            for (int x = 0; x < grid.xTiles; ++x) {
                const auto n = std::size_t(TileNumber(grid, x, y));
                if (x + 1 < grid.xTiles)
                    meet(meeting, cache, n, std::size_t(TileNumber(grid, x + 1, y)), 0);
                if (y + 1 < grid.yTiles)
                    meet(meeting, cache, n, std::size_t(TileNumber(grid, x, y + 1)), 1);
            }
    });
    for (std::size_t t = 1; t < maps.size(); ++t)
        for (const auto& [key, pairs] : maps[t]) maps[0][key] += pairs;
    std::vector<Meeting> list;
    list.reserve(maps[0].size());
    for (const auto& [key, pairs] : maps[0]) list.push_back({key / nodes, key % nodes, pairs});
    std::sort(list.begin(), list.end(), [](const Meeting& a, const Meeting& b) {
        return a.u != b.u ? a.u < b.u : a.v < b.v;
    });
    return list;
}

// Colours made one: each colour's group, and each group's members.
class Groups {
  public:
    explicit Groups(std::size_t nodes) : m_group(nodes), m_members(nodes) {
        std::iota(m_group.begin(), m_group.end(), std::size_t{0});
        for (std::size_t n = 0; n < nodes; ++n) m_members[n] = {n};
    }
    std::size_t Of(std::size_t node) const { return m_group[node]; }
    const std::vector<std::size_t>& Members(std::size_t group) const { return m_members[group]; }
    // Moves the members of group `from` into group `into`.
    void Join(std::size_t into, std::size_t from) {
        for (std::size_t n : m_members[from]) m_group[n] = into;
        m_members[into].insert(m_members[into].end(), m_members[from].begin(),
                               m_members[from].end());
        m_members[from].clear();
    }

  private:
    std::vector<std::size_t> m_group;
    std::vector<std::vector<std::size_t>> m_members;
};

Lab MeanOf(const double* sum) {
    return {float(sum[0] / sum[3]), float(sum[1] / sum[3]), float(sum[2] / sum[3])};
}

}  // namespace

// The colours minimise the tiles' squared error plus kPull times, over the pixel pairs across
// smooth borders between two palettes, the step between the colours the two sides take. The
// squared error grows slowly as a colour leaves its tiles' mean while the step falls as fast as
// the colours near each other, so colours close to each other meet and far ones hardly move.
// Each step puts every colour at the weighted mean of its tiles' colours and of the colours it
// meets, each of those weighing kPull · pairs / step, the step taken from the colours' last
// places (so that the step, not its square, is what is weighed).
void ShareSeamColours(const Grid& grid, const std::vector<TileSeams>& seams,
                      std::vector<std::uint32_t>& paletteOf, std::vector<std::vector<Lab>>& centres,
                      const TileColoursOf& coloursOf) {
    if (centres.size() < 2 || centres.front().empty()) return;
    const std::size_t colours = centres.front().size();
    const std::size_t nodes = centres.size() * colours;
    const auto at = [&](std::size_t u) -> Lab& { return centres[u / colours][u % colours]; };
    std::vector<double> own(4 * nodes), sum(4 * nodes);
    std::vector<Meeting> meetings;
    const std::size_t runs = (paletteOf.size() + kRun - 1) / kRun;
    std::vector<double> runSums(runs * 4 * nodes);
    TileThreads threads(ThreadsFor(paletteOf.size(), 8.0 * double(nodes)));
    std::vector<LabCache> caches(std::size_t(threads.Count()));
    for (int round = 0; round < kRounds; ++round) {
        // Each tile to the palette that draws it best, the lowest number on a tie; the first
        // round keeps the tiles' palettes as given.
        if (round > 0)
            threads.Share(paletteOf.size(), [&](int, std::size_t from, std::size_t to) {
                for (std::size_t n = from; n < to; ++n) {
                    const std::span<const WeightedColour> tile = coloursOf(n);
                    const std::uint32_t kept = paletteOf[n];
                    double best = ErrorIn(tile, centres[kept], 1e300);
                    for (std::size_t p = 0; p < centres.size(); ++p) {
                        if (p == kept) continue;
                        const double error = ErrorIn(tile, centres[p], best);
                        if (error < best || (error == best && p < paletteOf[n]))
                            best = error, paletteOf[n] = std::uint32_t(p);
                    }
                }
            });
        meetings = Meetings(grid, seams, paletteOf, centres, threads, caches);
        // Each colour's tiles' colours summed in fixed runs of tiles, the runs then in order:
        // the same sums with any count of threads.
        threads.Share(runs, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t r = from; r < to; ++r) {
                double* sums = runSums.data() + r * 4 * nodes;
                std::fill(sums, sums + 4 * nodes, 0.0);
                const std::size_t end = std::min(paletteOf.size(), (r + 1) * kRun);
                for (std::size_t n = r * kRun; n < end; ++n) {
                    const std::uint32_t p = paletteOf[n];
                    for (const WeightedColour& c : coloursOf(n)) {
                        if (c.weight <= 0) continue;
                        double* s = sums + 4 * (p * colours + NearestOf(centres[p], c.lab));
                        s[0] += double(c.weight) * c.lab.L, s[1] += double(c.weight) * c.lab.a;
                        s[2] += double(c.weight) * c.lab.b, s[3] += c.weight;
                    }
                }
            }
        });
        std::fill(own.begin(), own.end(), 0.0);
        for (std::size_t r = 0; r < runs; ++r)
            for (std::size_t i = 0; i < own.size(); ++i) own[i] += runSums[r * 4 * nodes + i];
        for (std::size_t u = 0; u < nodes; ++u)
            if (own[4 * u + 3] > 0) at(u) = MeanOf(own.data() + 4 * u);
        for (int step = 0; step < kSteps; ++step) {
            sum = own;
            for (const Meeting& m : meetings) {
                const Lab a = at(m.u), b = at(m.v);
                const double pull =
                    kPull * m.pairs / std::max(std::sqrt(double(Distance2(a, b))), kLeast);
                double* su = sum.data() + 4 * m.u;
                double* sv = sum.data() + 4 * m.v;
                su[0] += pull * b.L, su[1] += pull * b.a, su[2] += pull * b.b, su[3] += pull;
                sv[0] += pull * a.L, sv[1] += pull * a.a, sv[2] += pull * a.b, sv[3] += pull;
            }
            for (std::size_t u = 0; u < nodes; ++u)
                if (sum[4 * u + 3] > 0) at(u) = MeanOf(sum.data() + 4 * u);
        }
    }
    // Colours pulled together made one (the same value in each palette), a palette giving at
    // most one colour to each.
    Groups groups(nodes);
    for (const Meeting& m : meetings) {
        const std::size_t g = groups.Of(m.u), h = groups.Of(m.v);
        if (g == h) continue;
        bool fits = true;
        for (std::size_t u : groups.Members(g))
            for (std::size_t v : groups.Members(h))
                fits =
                    fits && u / colours != v / colours && Distance2(at(u), at(v)) < kSame * kSame;
        if (fits) groups.Join(std::min(g, h), std::max(g, h));
    }
    for (std::size_t g = 0; g < nodes; ++g) {
        const std::vector<std::size_t>& members = groups.Members(g);
        if (members.size() < 2) continue;
        double mean[4] = {0, 0, 0, double(members.size())};
        for (std::size_t u : members) mean[0] += at(u).L, mean[1] += at(u).a, mean[2] += at(u).b;
        const Lab one = MeanOf(mean);
        for (std::size_t u : members) at(u) = one;
    }
}

}  // namespace tiles
