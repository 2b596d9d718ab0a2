#include "tiles/convert/palette_packing.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "tiles/convert/pixel_survey.h"
#include "tiles/tile_layout.h"

namespace tiles {
namespace {

constexpr int kMostColours = 4;  // a palette's slots

// Sorts the first n of at most four values (insertion: std::sort's unrolled tail makes GCC
// warn of reads beyond four).
void SortFew(std::array<std::uint32_t, kMostColours>& c, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && c[j - 1] > c[j]; --j) std::swap(c[j - 1], c[j]);
}

// At most four colours as bits, sorted: a set or a palette during the packing.
struct Small {
    std::array<std::uint32_t, kMostColours> c{};
    int n = 0;

    bool Holds(std::uint32_t colour) const {
        return std::find(c.begin(), c.begin() + n, colour) != c.begin() + n;
    }
    bool Contains(const Small& s) const {
        return std::includes(c.begin(), c.begin() + n, s.c.begin(), s.c.begin() + s.n);
    }
    // Colours of the union with s.
    int UnionSize(const Small& s) const {
        int extra = 0;
        for (int i = 0; i < s.n; ++i) extra += Holds(s.c[i]) ? 0 : 1;
        return n + extra;
    }
    // Adds s; the union fits.
    void Add(const Small& s) {
        for (int i = 0; i < s.n; ++i)
            if (!Holds(s.c[i])) c[n++] = s.c[i];
        SortFew(c, n);
    }
    bool operator==(const Small& o) const {
        return n == o.n && std::equal(c.begin(), c.begin() + n, o.c.begin());
    }
};

Small ToSmall(const ColourSet& set) {
    Small s;
    for (Color colour : set)
        if (s.n < kMostColours) s.c[s.n++] = BitsOf(colour);
    SortFew(s.c, s.n);
    return s;
}

std::uint64_t KeyOf(const Small& s) {
    // Four 24-bit colours do not fit 64 bits; the key is a hash, checked by equality after.
    std::uint64_t h = static_cast<std::uint64_t>(s.n);
    for (int i = 0; i < s.n; ++i) h = h * 0x100000001B3ull ^ s.c[i];
    return h;
}

using Palettes = std::vector<Small>;

// First-fit: each set into the first palette it fits, else a new one.
Palettes FirstFit(const std::vector<Small>& sets, const std::vector<int>& order, int capacity) {
    Palettes palettes;
    for (int i : order) {
        auto fits = std::find_if(palettes.begin(), palettes.end(),
                                 [&](const Small& p) { return p.UnionSize(sets[i]) <= capacity; });
        if (fits == palettes.end())
            palettes.push_back(sets[i]);
        else
            fits->Add(sets[i]);
    }
    return palettes;
}

// Best-fit: each set into the palette it grows least (the first of those), else a new one.
Palettes BestFit(const std::vector<Small>& sets, const std::vector<int>& order, int capacity) {
    Palettes palettes;
    for (int i : order) {
        int best = -1, bestGrowth = capacity + 1;
        for (std::size_t p = 0; p < palettes.size(); ++p) {
            const int size = palettes[p].UnionSize(sets[i]);
            if (size <= capacity && size - palettes[p].n < bestGrowth) {
                best = static_cast<int>(p);
                bestGrowth = size - palettes[p].n;
            }
        }
        if (best < 0)
            palettes.push_back(sets[i]);
        else
            palettes[best].Add(sets[i]);
    }
    return palettes;
}

// Depth-first search over the sets in order: each goes into a palette that already holds it
// (no choice is lost by that), else into each palette it fits, else into a new palette while
// that still beats the best found. Stops after a number of steps, or on meeting the bound.
class ExactSearch {
  public:
    ExactSearch(const std::vector<Small>& sets, std::vector<int> order, int capacity, Palettes best,
                int bound, std::int64_t steps)
        : m_sets(sets),
          m_order(std::move(order)),
          m_capacity(capacity),
          m_best(std::move(best)),
          m_bound(bound),
          m_steps(steps) {}

    // True when the search ran to its end or met the bound: m_best is then the fewest.
    bool Run() {
        if (static_cast<int>(m_best.size()) > m_bound) Visit(0);
        return static_cast<int>(m_best.size()) <= m_bound || m_steps >= 0;
    }
    const Palettes& Best() const { return m_best; }

  private:
    bool Done() const { return m_steps < 0 || static_cast<int>(m_best.size()) <= m_bound; }

    void Visit(std::size_t i) {
        if (--m_steps < 0) return;
        if (i == m_order.size()) {
            if (m_palettes.size() < m_best.size()) m_best = m_palettes;
            return;
        }
        const Small& set = m_sets[m_order[i]];
        if (std::any_of(m_palettes.begin(), m_palettes.end(),
                        [&](const Small& p) { return p.Contains(set); })) {
            Visit(i + 1);
            return;
        }
        for (std::size_t p = 0; p < m_palettes.size() && !Done(); ++p) {
            if (m_palettes[p].UnionSize(set) > m_capacity) continue;
            // Two palettes alike give the same subtrees: try the first only.
            if (std::find(m_palettes.begin(), m_palettes.begin() + static_cast<long>(p),
                          m_palettes[p]) != m_palettes.begin() + static_cast<long>(p))
                continue;
            const Small saved = m_palettes[p];
            m_palettes[p].Add(set);
            Visit(i + 1);
            m_palettes[p] = saved;
        }
        if (!Done() && m_palettes.size() + 1 < m_best.size()) {
            m_palettes.push_back(set);
            Visit(i + 1);
            m_palettes.pop_back();
        }
    }

    const std::vector<Small>& m_sets;
    const std::vector<int> m_order;
    const int m_capacity;
    Palettes m_best;
    const int m_bound;
    std::int64_t m_steps;
    Palettes m_palettes;
};

// The exact search goes as deep as there are sets; beyond this many it is not tried.
constexpr std::size_t kMostSearchedSets = 4096;

// Indexes of the sets that lie inside no other set, each once.
std::vector<int> MaximalSets(const std::vector<Small>& sets) {
    std::unordered_multimap<std::uint64_t, int> byKey;
    for (std::size_t i = 0; i < sets.size(); ++i)
        byKey.emplace(KeyOf(sets[i]), static_cast<int>(i));
    std::vector<bool> inside(sets.size(), false);
    for (const Small& s : sets) {
        // Every proper, non-empty subset of s that is a set of its own lies inside s.
        for (unsigned mask = 1; mask + 1 < (1u << s.n); ++mask) {
            Small sub;
            for (int b = 0; b < s.n; ++b)
                if (mask & (1u << b)) sub.c[sub.n++] = s.c[b];
            const auto [from, to] = byKey.equal_range(KeyOf(sub));
            for (auto it = from; it != to; ++it)
                if (sets[it->second] == sub) inside[it->second] = true;
        }
    }
    std::vector<int> maximal;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (!inside[i] && sets[i].n > 0) maximal.push_back(static_cast<int>(i));
    return maximal;
}

// Sets no two of which fit one palette, gathered greedily largest first: each needs a palette
// of its own, so their count is a bound no packing beats.
int IncompatibleBound(const std::vector<Small>& sets, const std::vector<int>& largestFirst,
                      int capacity) {
    std::vector<int> apart;
    for (int i : largestFirst)
        if (std::all_of(apart.begin(), apart.end(),
                        [&](int j) { return sets[i].UnionSize(sets[j]) > capacity; }))
            apart.push_back(i);
    return std::max<int>(static_cast<int>(apart.size()), sets.empty() ? 0 : 1);
}

std::pair<int, int> Lightness(std::uint32_t bits) {
    const Color c{bits};
    const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    return {299 * r + 587 * g + 114 * b, (r << 16) | (g << 8) | b};
}

std::string Hex(Color c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", RedOf(c), GreenOf(c), BlueOf(c));
    return text;
}

// The colours lightest first.
std::string List(ColourSet colours) {
    std::sort(colours.begin(), colours.end(),
              [](Color a, Color b) { return Lightness(BitsOf(a)) > Lightness(BitsOf(b)); });
    std::string text;
    for (Color c : colours) text += (text.empty() ? "" : ", ") + Hex(c);
    return text;
}

}  // namespace

int FirstFitPalettes(const std::vector<ColourSet>& sets, int capacity) {
    std::vector<Small> small;
    for (const ColourSet& set : sets) small.push_back(ToSmall(set));
    std::vector<int> order;
    for (std::size_t i = 0; i < small.size(); ++i)
        if (small[i].n > 0) order.push_back(static_cast<int>(i));
    return static_cast<int>(FirstFit(small, order, capacity).size());
}

ColourPacking PackColourSets(const std::vector<ColourSet>& sets, int capacity,
                             std::int64_t searchSteps) {
    capacity = std::clamp(capacity, 1, kMostColours);
    std::vector<Small> small;
    small.reserve(sets.size());
    for (const ColourSet& set : sets) small.push_back(ToSmall(set));

    // Each set once, in order of first appearance.
    std::vector<Small> distinct;
    {
        std::unordered_multimap<std::uint64_t, int> seen;
        for (const Small& s : small) {
            const auto [from, to] = seen.equal_range(KeyOf(s));
            if (std::none_of(from, to, [&](const auto& e) { return distinct[e.second] == s; })) {
                seen.emplace(KeyOf(s), static_cast<int>(distinct.size()));
                distinct.push_back(s);
            }
        }
    }
    std::vector<int> walk;
    for (std::size_t i = 0; i < distinct.size(); ++i)
        if (distinct[i].n > 0) walk.push_back(static_cast<int>(i));
    std::vector<int> largestFirst = MaximalSets(distinct);
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&](int a, int b) { return distinct[a].n > distinct[b].n; });

    Palettes best = FirstFit(distinct, walk, capacity);
    for (Palettes other :
         {FirstFit(distinct, largestFirst, capacity), BestFit(distinct, largestFirst, capacity)})
        if (other.size() < best.size()) best = std::move(other);
    const int bound = IncompatibleBound(distinct, largestFirst, capacity);
    bool fewest = static_cast<int>(best.size()) <= bound;
    if (!fewest && largestFirst.size() <= kMostSearchedSets) {
        // Two orders share the steps: largest first, and largest first with the sets that fit
        // with the fewest others ahead, whose choices are the fewest (a search that ends proves
        // the bound either way).
        std::vector<int> partners(distinct.size(), 0);
        for (int i : largestFirst)
            for (int j : largestFirst)
                if (i != j && distinct[i].UnionSize(distinct[j]) <= capacity) ++partners[i];
        std::vector<int> constrained = largestFirst;
        std::stable_sort(constrained.begin(), constrained.end(), [&](int a, int b) {
            return distinct[a].n != distinct[b].n ? distinct[a].n > distinct[b].n
                                                  : partners[a] < partners[b];
        });
        for (const std::vector<int>* order : {&largestFirst, &constrained}) {
            ExactSearch search(distinct, *order, capacity, best, bound, searchSteps / 2);
            fewest = search.Run();
            best = search.Best();
            if (fewest) break;
        }
    }

    // Number the palettes by first use along the sets as given: each set takes the lowest
    // numbered palette that holds it, or, when none has a number yet, the first that holds it.
    ColourPacking packing;
    packing.fewest = fewest;
    std::vector<int> number(best.size(), -1);
    std::vector<int> byNumber;
    for (const Small& s : small) {
        int chosen = -1;
        for (int k = 0; k < static_cast<int>(byNumber.size()) && chosen < 0; ++k)
            if (best[byNumber[k]].Contains(s)) chosen = k;
        if (chosen < 0) {
            for (std::size_t p = 0; p < best.size() && chosen < 0; ++p)
                if (number[p] < 0 && best[p].Contains(s)) {
                    number[p] = static_cast<int>(byNumber.size());
                    byNumber.push_back(static_cast<int>(p));
                    chosen = number[p];
                }
        }
        packing.paletteOf.push_back(chosen);
    }
    for (int p : byNumber) {
        std::vector<std::uint32_t> colours(best[p].c.begin(), best[p].c.begin() + best[p].n);
        std::sort(colours.begin(), colours.end(),
                  [](std::uint32_t a, std::uint32_t b) { return Lightness(a) > Lightness(b); });
        ColourSet palette;
        for (std::uint32_t bits : colours) palette.push_back(Color{bits});
        packing.palettes.push_back(std::move(palette));
    }
    return packing;
}

std::uint64_t TileColoursBytes(const Grid& grid, std::int64_t pictureWidth) {
    const std::uint64_t cells =
        std::uint64_t(std::max(grid.xTiles, 0)) * std::uint64_t(std::max(grid.yTiles, 0));
    const std::uint64_t rows =
        std::uint64_t(std::max<std::int64_t>(pictureWidth, 0)) * kTileSize * sizeof(Rgba);
    // A band's colours (a tile's up to all of its 256 pixels), and per tile its number, its
    // palette and at worst a set of its own: the set (16 bytes and a vector), its node in the
    // table of sets and its place in the packing's copies and hash tables.
    const std::uint64_t band =
        std::uint64_t(std::max(grid.xTiles, 0)) * kTileSize * kTileSize * sizeof(Color);
    return rows + band + cells * (sizeof(std::uint32_t) + 1 + 256);
}

TileColours ReadTileColours(PictureSource& source, const Grid& grid,
                            const Transparency& transparency, int capacity) {
    TileColours result;
    const int width =
        static_cast<int>(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height =
        static_cast<int>(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    result.setOf.assign(
        static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles), 0);
    std::map<ColourSet, std::uint32_t> numbers;
    const auto numberOf = [&](ColourSet set) {
        std::sort(set.begin(), set.end());
        const auto [it, added] =
            numbers.emplace(set, static_cast<std::uint32_t>(result.distinct.size()));
        if (added) result.distinct.push_back(std::move(set));
        return it->second;
    };
    std::vector<Rgba> rows(static_cast<std::size_t>(source.Width()) * kTileSize);
    std::vector<ColourSet> band(static_cast<std::size_t>(grid.xTiles));
    for (int tileY = 0; tileY < grid.yTiles; ++tileY) {
        for (ColourSet& set : band) set.clear();
        const int count = std::clamp(height - tileY * kTileSize, 0, kTileSize);
        if (count > 0) source.ReadRows(count, rows.data());
        for (int r = 0; r < count; ++r) {
            const Rgba* row = rows.data() + static_cast<std::size_t>(r) *
                                                static_cast<std::size_t>(source.Width());
            for (int x = 0; x < width; ++x) {
                if (transparency.IsTransparent(row[x])) {
                    if (!result.transparentColour) result.transparentColour = ColorOf(row[x]);
                    continue;
                }
                ColourSet& set = band[static_cast<std::size_t>(x / kTileSize)];
                const Color c = ColorOf(row[x]);
                if (set.empty() || set.back() != c) {
                    const auto at = std::find(set.begin(), set.end(), c);
                    if (at == set.end())
                        set.push_back(c);
                    else
                        std::iter_swap(at,
                                       set.end() - 1);  // the last colour seen is looked at first
                }
            }
        }
        for (int tileX = 0; tileX < grid.xTiles; ++tileX) {
            ColourSet& set = band[static_cast<std::size_t>(tileX)];
            if (static_cast<int>(set.size()) > capacity) {
                std::sort(set.begin(), set.end(), [](Color a, Color b) {
                    return Lightness(BitsOf(a)) > Lightness(BitsOf(b));
                });
                result.crowded = TileColours::Crowded{tileX, tileY, set};
                result.distinct.clear();
                result.setOf.clear();
                return result;
            }
            result.setOf[static_cast<std::size_t>(TileNumber(grid, tileX, tileY))] = numberOf(set);
        }
    }
    // Sets were numbered as the bands came; walked Y then X they are numbered again in walk order.
    std::vector<std::uint32_t> renumbered(result.distinct.size(), UINT32_MAX);
    std::vector<ColourSet> inWalkOrder;
    inWalkOrder.reserve(result.distinct.size());
    for (std::uint32_t& set : result.setOf) {
        if (renumbered[set] == UINT32_MAX) {
            renumbered[set] = static_cast<std::uint32_t>(inWalkOrder.size());
            inWalkOrder.push_back(std::move(result.distinct[set]));
        }
        set = renumbered[set];
    }
    result.distinct = std::move(inWalkOrder);
    return result;
}

PicturePalettes PackPicturePalettes(const TileColours& tiles, const Grid& grid,
                                    const Transparency& transparency, int maxPalettes) {
    PicturePalettes result;
    const int capacity = transparency.Enabled() ? kMostColours - 1 : kMostColours;
    if (tiles.crowded) {
        const auto& crowded = *tiles.crowded;
        result.refusal =
            "tile (" + std::to_string(crowded.tileX) + ", " + std::to_string(crowded.tileY) +
            ") has " + std::to_string(crowded.colours.size()) + " colours (" +
            List(crowded.colours) + "), and a palette holds " + std::to_string(capacity);
        return result;
    }
    const ColourPacking packing = PackColourSets(tiles.distinct, capacity);
    const int used = static_cast<int>(packing.palettes.size());
    if (used > maxPalettes) {
        for (std::size_t n = 0; n < tiles.setOf.size(); ++n) {
            const std::uint32_t set = tiles.setOf[n];
            if (packing.paletteOf[set] != maxPalettes) continue;
            const TilePosition at = PositionOf(grid, static_cast<std::int64_t>(n));
            result.refusal = "the tiles need " + std::to_string(used) + " palettes, and " +
                             std::to_string(maxPalettes) + " are allowed: tile (" +
                             std::to_string(at.tileX) + ", " + std::to_string(at.tileY) + ") (" +
                             List(tiles.distinct[set]) + ") is the first in palette " +
                             std::to_string(maxPalettes + 1);
            break;
        }
        return result;
    }
    for (const ColourSet& colours : packing.palettes) {
        PictureColours picture;
        picture.colours = colours;
        picture.distinct = colours.size();
        picture.transparentColour = tiles.transparentColour;
        result.palettes.push_back(PaletteFromPicture(picture, transparency));
    }
    if (result.palettes.empty()) {  // no opaque pixel at all
        PictureColours picture;
        picture.transparentColour = tiles.transparentColour;
        result.palettes.push_back(PaletteFromPicture(picture, transparency));
    }
    result.paletteOf.reserve(tiles.setOf.size());
    for (std::uint32_t set : tiles.setOf)
        result.paletteOf.push_back(static_cast<std::uint8_t>(std::max(packing.paletteOf[set], 0)));
    result.fewest = packing.fewest;
    return result;
}

}  // namespace tiles
