#include "tiles/convert/palette_chooser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>

#include "tiles/convert/oklab.h"
#include "tiles/convert/pixel_survey.h"
#include "tiles/tile_layout.h"
#include "tiles/worker_thread.h"

namespace tiles {

namespace {

// Five bits a channel, so cells are 8 values wide: 0..7, 8..15 and so on up to 248..255.
constexpr int kLevels = 32;  // cells a channel
constexpr int kRowsAtATime = 16;

// Takes the top five bits of each channel, red lowest and blue highest; the shifts bind tighter
// than the masks. Red 200, green 100, blue 50 give 25, 12 and 6, so the cell is 25 + 12·32 +
// 6·1024 = 6553.
std::size_t CellOf(std::uint32_t rgb) {
    return (rgb >> 3 & 31) | (rgb >> 6 & 31 << 5) | (rgb >> 9 & 31 << 10);
}

// A cell's colours as one point in OKLab, weighted by how many pixels it holds.
struct Point {
    double L, a, b;
    double weight;
};

// Doubles as a running sum in the clustering rounds, which rely on its fields starting at zero.
struct Centre {
    double L = 0, a = 0, b = 0;
};

// The weight plays no part here; callers multiply by it where pixels should count.
double Distance2(const Point& p, const Centre& c) {
    const double dL = p.L - c.L, da = p.a - c.a, db = p.b - c.b;
    return dL * dL + da * da + db * db;
}

// A channel's mean (0..255, not whole) in linear light, between the table's values.
float LinearOfMean(double mean) {
    const auto& table = LinearTable();
    // Held to 254 so that i + 1 stays inside the table: a mean of 255 gives i = 254 and f = 1,
    // which is the last entry. A mean of 127.25 lies a quarter of the way from entry 127 to entry
    // 128.
    const int i = std::min(254, static_cast<int>(mean));
    const double f = mean - i;
    return static_cast<float>(table[i] + (table[i + 1] - table[i]) * f);
}

// Pixels among the darkest and the lightest of the picture count kExtremeWeight times: the
// darkest and lightest tones (outlines, pupils, the grain of wood, highlights, white seeds, a white
// cup) are few pixels, but an artist keeps them, and a mean that lets them go grey loses them.
constexpr double kExtremeShare = 0.015;  // of the pixels at each end of the lightness range
constexpr double kExtremeWeight = 2;

std::vector<Point> PointsOf(const ColourHistogram& histogram) {
    std::vector<Point> points;
    double total = 0;
    for (const ColourHistogram::Cell& cell : histogram.Cells()) {
        if (cell.count == 0) continue;
        const double n = static_cast<double>(cell.count);
        const Lab lab = OklabOf(Linear{LinearOfMean(static_cast<double>(cell.red) / n),
                                       LinearOfMean(static_cast<double>(cell.green) / n),
                                       LinearOfMean(static_cast<double>(cell.blue) / n)});
        points.push_back({lab.L, lab.a, lab.b, n});
        total += n;
    }
    // The cells from dark to light (equal lightness in the cells' order): those that begin
    // within the darkest share of the pixels or end within the lightest.
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return points[x].L < points[y].L; });
    double seen = 0;
    for (std::size_t i : order) {
        const bool dark = seen < kExtremeShare * total;
        seen += points[i].weight;
        if (dark || seen > (1 - kExtremeShare) * total) points[i].weight *= kExtremeWeight;
    }
    return points;
}

// The nearest centre of each point, the lowest index winning a tie.
void Assign(const std::vector<Point>& points, const std::vector<Centre>& centres,
            std::vector<int>& owner, std::vector<double>& distance2) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        int best = 0;
        double bestD = Distance2(points[i], centres[0]);
        // Only a strictly smaller distance replaces the best, so of two identical centres the
        // later one gets no points. KMeans relies on this to find and move surplus copies.
        for (std::size_t k = 1; k < centres.size(); ++k) {
            const double d = Distance2(points[i], centres[k]);
            if (d < bestD) {
                bestD = d;
                best = static_cast<int>(k);
            }
        }
        owner[i] = best;
        distance2[i] = bestD;
    }
}

// A centre that lost all its points takes the point that is worst served.
bool Reseed(const std::vector<Point>& points, const std::vector<double>& weights,
            const std::vector<double>& distance2, std::vector<Centre>& centres, std::size_t k) {
    // Points weigh more than zero, so a weight of zero means that no point chose this centre.
    // Returning false tells the caller to take the mean instead.
    if (weights[k] > 0) return false;
    std::size_t worst = 0;
    // Uses the distances of the latest Assign, measured before any centre moved in this round.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].weight * distance2[i] > points[worst].weight * distance2[worst]) worst = i;
    centres[k] = {points[worst].L, points[worst].a, points[worst].b};
    return true;
}

// Lloyd's k-means: least squared distance.
void KMeans(const std::vector<Point>& points, std::vector<Centre>& centres) {
    const std::size_t k = centres.size();
    // Owners start at -1, which no assignment yields, so the first round cannot pass for a
    // repeated one.
    std::vector<int> owner(points.size(), -1), previous;
    std::vector<double> distance2(points.size());
    for (int round = 0; round < 60; ++round) {
        previous = owner;
        Assign(points, centres, owner, distance2);
        // The same owners would only give the same means again, so the centres have settled. The
        // limit of 60 rounds ends runs that have not.
        if (owner == previous) return;
        std::vector<Centre> sums(k);
        std::vector<double> weights(k, 0.0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            Centre& s = sums[owner[i]];
            s.L += p.weight * p.L;
            s.a += p.weight * p.a;
            s.b += p.weight * p.b;
            weights[owner[i]] += p.weight;
        }
        // Reseed goes first because the means divide by weights[j], which is zero for a centre
        // without points.
        for (std::size_t j = 0; j < k; ++j)
            if (!Reseed(points, weights, distance2, centres, j))
                centres[j] = {sums[j].L / weights[j], sums[j].a / weights[j],
                              sums[j].b / weights[j]};
    }
}

// Sum of weighted distances (not squared) to the nearest centre: the mean distance a picture
// quantised to these centres keeps from the original, times the pixels.
double SpreadOf(const std::vector<Point>& points, const std::vector<Centre>& centres) {
    double total = 0;
    for (const Point& p : points) {
        double best = Distance2(p, centres[0]);
        for (std::size_t k = 1; k < centres.size(); ++k)
            best = std::min(best, Distance2(p, centres[k]));
        total += p.weight * std::sqrt(best);
    }
    return total;
}

// k-medians by Weiszfeld's steps: each centre moves towards the weighted geometric median of its
// points, which lowers the mean distance (the measure of the result) where k-means lowers the
// mean squared distance.
void KMedians(const std::vector<Point>& points, std::vector<Centre>& centres) {
    const std::size_t k = centres.size();
    std::vector<int> owner(points.size());
    std::vector<double> distance2(points.size());
    // The spread to beat. Centres are replaced only by ones of smaller spread, so the result is
    // never worse by this measure than what was passed in.
    double spread = SpreadOf(points, centres);
    for (int round = 0; round < 40; ++round) {
        Assign(points, centres, owner, distance2);
        std::vector<Centre> sums(k);
        std::vector<double> weights(k, 0.0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            // Dividing by the distance turns the weighted mean below into a step towards the
            // median. A point of weight 100 at distance 0.05 pulls with 2000. The floor of 1e-6
            // avoids dividing by zero for a point that sits on its centre.
            const double w = p.weight / std::max(std::sqrt(distance2[i]), 1e-6);
            Centre& s = sums[owner[i]];
            s.L += w * p.L;
            s.a += w * p.a;
            s.b += w * p.b;
            weights[owner[i]] += w;
        }
        // Starts as a copy so that a centre without points stays where it is; unlike KMeans,
        // nothing is reseeded here.
        std::vector<Centre> next = centres;
        for (std::size_t j = 0; j < k; ++j)
            if (weights[j] > 0)
                next[j] = {sums[j].L / weights[j], sums[j].a / weights[j], sums[j].b / weights[j]};
        const double nextSpread = SpreadOf(points, next);
        // Ends when a round gains less than one part in ten million, though a smaller gain is
        // still kept. Written as a negation so that a NaN spread also ends the loop.
        if (!(nextSpread < spread * (1 - 1e-7))) {
            if (nextSpread < spread) centres = next;
            return;
        }
        centres = next;
        spread = nextSpread;
    }
}

// The mean weighted by pixel count. An empty group gives the origin instead of a division by zero.
Centre MeanOf(const std::vector<Point>& points, const std::vector<std::size_t>& members) {
    Centre c;
    double w = 0;
    for (std::size_t i : members) {
        c.L += points[i].weight * points[i].L;
        c.a += points[i].weight * points[i].a;
        c.b += points[i].weight * points[i].b;
        w += points[i].weight;
    }
    if (w > 0) c = {c.L / w, c.a / w, c.b / w};
    return c;
}

// How much a group would gain from being split: the weighted squared distances of its points from
// their own mean.
double SquaredErrorOf(const std::vector<Point>& points, const std::vector<std::size_t>& members) {
    const Centre c = MeanOf(points, members);
    double e = 0;
    for (std::size_t i : members) e += points[i].weight * Distance2(points[i], c);
    return e;
}

// The principal axis of a group (the direction of its largest spread), by power iteration.
std::array<double, 3> PrincipalAxis(const std::vector<Point>& points,
                                    const std::vector<std::size_t>& members) {
    const Centre c = MeanOf(points, members);
    // The weighted scatter matrix. It is not divided by the total weight, since scaling it leaves
    // its axes unchanged.
    double m[3][3] = {};
    for (std::size_t i : members) {
        const double d[3] = {points[i].L - c.L, points[i].a - c.a, points[i].b - c.b};
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) m[r][s] += points[i].weight * d[r] * d[s];
    }
    // Leans on all three axes, so that a spread along any single one of them is picked up.
    std::array<double, 3> v{1, 0.5, 0.25};
    for (int it = 0; it < 40; ++it) {
        std::array<double, 3> next{};
        for (int r = 0; r < 3; ++r) next[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
        const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        // A zero product gives no direction to follow, as when all members coincide, so the last
        // vector stands. The test also stops on NaN, before the division below.
        if (!(length > 0)) break;
        for (double& x : next) x /= length;
        v = next;
    }
    return v;
}

// Splits members at the best place along direction (least summed squared error of the two
// halves); returns false when they cannot be split.
bool SplitAlong(const std::vector<Point>& points, const std::vector<std::size_t>& members,
                const std::array<double, 3>& direction, std::vector<std::size_t>& low,
                std::vector<std::size_t>& high, double& error) {
    // On false the outputs are left untouched, error included, so callers read them only after
    // true.
    if (members.size() < 2) return false;
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(members.size());
    for (std::size_t i : members)
        order.push_back(
            {points[i].L * direction[0] + points[i].a * direction[1] + points[i].b * direction[2],
             i});
    // Pairs compare by position along the direction and then by point index, so ties fall in a
    // fixed order.
    std::sort(order.begin(), order.end());
    // Prefix sums of weight, weighted coordinates and weighted squares.
    const std::size_t n = order.size();
    // Entry j covers the first j points. Any cut's two halves then come from one lookup and one
    // subtraction, without walking the points again.
    std::vector<std::array<double, 5>> prefix(n + 1, {0, 0, 0, 0, 0});
    for (std::size_t j = 0; j < n; ++j) {
        const Point& p = points[order[j].second];
        prefix[j + 1] = {prefix[j][0] + p.weight, prefix[j][1] + p.weight * p.L,
                         prefix[j][2] + p.weight * p.a, prefix[j][3] + p.weight * p.b,
                         prefix[j][4] + p.weight * (p.L * p.L + p.a * p.a + p.b * p.b)};
    }
    // Squared error from the sums alone: weighted squares less the squared sum over the weight.
    // Two points of weight 1 at L 0.2 and 0.6 give 0.40 - 0.64 / 2 = 0.08, the same as twice 0.2
    // squared.
    auto sse = [](const std::array<double, 5>& s) {
        if (s[0] <= 0) return 0.0;
        return s[4] - (s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) / s[0];
    };
    double best = -1;
    std::size_t at = 0;
    for (std::size_t j = 1; j < n; ++j) {
        // Points at the same position stay on the same side. If all share one position there is no
        // place to cut and the function returns false. Starting at 1 leaves neither half empty.
        if (order[j].first == order[j - 1].first) continue;
        std::array<double, 5> rest;
        for (int c = 0; c < 5; ++c) rest[c] = prefix[n][c] - prefix[j][c];
        const double e = sse(prefix[j]) + sse(rest);
        if (best < 0 || e < best) {
            best = e;
            at = j;
        }
    }
    if (best < 0) return false;
    low.clear();
    high.clear();
    for (std::size_t j = 0; j < n; ++j) (j < at ? low : high).push_back(order[j].second);
    error = best;
    return true;
}

// Divisive start (as Wu's and median-cut quantisers): split the group of the largest squared
// error in two, along whichever of L, a, b and its principal axis splits it best.
std::vector<Centre> SplittingStart(const std::vector<Point>& points, std::size_t k) {
    std::vector<std::vector<std::size_t>> groups(1);
    groups[0].resize(points.size());
    std::iota(groups[0].begin(), groups[0].end(), std::size_t{0});
    while (groups.size() < k) {
        std::size_t worst = 0;
        double worstError = -1;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // A single point cannot be split, so it ranks below every real error.
            const double e = groups[g].size() < 2 ? -1 : SquaredErrorOf(points, groups[g]);
            if (e > worstError) {
                worstError = e;
                worst = g;
            }
        }
        // No group has any error left, so further splits would gain nothing. This can leave fewer
        // than k groups.
        if (worstError <= 0) break;
        const std::array<std::array<double, 3>, 4> axes = {
            PrincipalAxis(points, groups[worst]), std::array<double, 3>{1, 0, 0},
            std::array<double, 3>{0, 1, 0}, std::array<double, 3>{0, 0, 1}};
        std::vector<std::size_t> bestLow, bestHigh, low, high;
        double bestError = -1;
        for (const auto& axis : axes) {
            // Set only when SplitAlong returns true; the && below keeps it from being read
            // otherwise.
            double e;
            if (SplitAlong(points, groups[worst], axis, low, high, e) &&
                (bestError < 0 || e < bestError)) {
                bestError = e;
                bestLow = low;
                bestHigh = high;
            }
        }
        if (bestError < 0) break;
        // The low half takes the old group's place and the high half goes to the end, so each pass
        // adds exactly one group.
        groups[worst] = std::move(bestLow);
        groups.push_back(std::move(bestHigh));
    }
    std::vector<Centre> centres;
    // If splitting ended early, the last mean is repeated up to k. Two points with k = 4 give A,
    // B, B, B; the copies win no points in Assign, so KMeans moves them.
    for (const auto& g : groups) centres.push_back(MeanOf(points, g));
    while (centres.size() < k) centres.push_back(centres.back());
    return centres;
}

// Farthest-point start: the mean, then each time the point that the centres so far serve worst
// (weight times squared distance), as k-means++ would pick with the dice taken out.
std::vector<Centre> FarthestStart(const std::vector<Point>& points, std::size_t k) {
    std::vector<std::size_t> all(points.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    std::vector<Centre> centres{MeanOf(points, all)};
    std::vector<double> nearest(points.size());
    // Holds each point's squared distance to its nearest centre so far. Later passes compare only
    // with the newest centre, so a new centre costs one pass over the points.
    for (std::size_t i = 0; i < points.size(); ++i) nearest[i] = Distance2(points[i], centres[0]);
    while (centres.size() < k) {
        std::size_t worst = 0;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i].weight * nearest[i] > points[worst].weight * nearest[worst]) worst = i;
        const Centre c{points[worst].L, points[worst].a, points[worst].b};
        centres.push_back(c);
        for (std::size_t i = 0; i < points.size(); ++i)
            nearest[i] = std::min(nearest[i], Distance2(points[i], c));
    }
    return centres;
}

// Lightness start: the pixels in k groups of equal weight from dark to light.
std::vector<Centre> LightnessStart(const std::vector<Point>& points, std::size_t k) {
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so equally light points keep the order of their cells.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return points[x].L < points[y].L; });
    double total = 0;
    for (const Point& p : points) total += p.weight;
    std::vector<std::vector<std::size_t>> groups(k);
    double seen = 0;
    for (std::size_t i : order) {
        // A point goes by the weight before it and is not divided between groups. Weights 10, 10,
        // 50 and 30 with k = 4 start at 0, 10, 20 and 70 of 100, so they land in groups 0, 0, 0
        // and 2. The minimum keeps rounding from reaching k.
        const auto g = std::min(k - 1, static_cast<std::size_t>(seen / total * double(k)));
        groups[g].push_back(i);
        seen += points[i].weight;
    }
    std::vector<Centre> centres;
    // A heavy point can leave groups after it empty; each of these repeats the centre before it,
    // so k centres still come out.
    for (const auto& g : groups)
        centres.push_back(g.empty() ? (centres.empty() ? Centre{} : centres.back())
                                    : MeanOf(points, g));
    return centres;
}

// The 8-bit colour nearest to a centre in OKLab, of the eight around it in linear light (a
// rounding of each channel on its own can step aside from a grey).
Color ColorOfCentre(const Centre& c) {
    const Linear linear =
        LinearOf(Lab{static_cast<float>(c.L), static_cast<float>(c.a), static_cast<float>(c.b)});
    const Color nearest = ColorOfLinear(linear);
    const Point centre{c.L, c.a, c.b, 1};
    // The channel values on either side of each linear value.
    auto around = [](float value, int rounded) {
        // Rounding may have gone either way, so the other neighbour lies on the side where the
        // exact value is. If 120 was chosen and the value is below it, the pair is 119 and 120. At
        // 0 and 255 the pair may hold one value twice.
        const float at = LinearOf(rounded);
        return value < at ? std::array<int, 2>{std::max(rounded - 1, 0), rounded}
                          : std::array<int, 2>{rounded, std::min(rounded + 1, 255)};
    };
    const auto reds = around(linear.r, RedOf(nearest));
    const auto greens = around(linear.g, GreenOf(nearest));
    const auto blues = around(linear.b, BlueOf(nearest));
    Color best = nearest;
    double bestD = -1;
    // The rounded colour is itself among the candidates, so the result is never farther from the
    // centre than plain rounding. On a tie the first one tried stays.
    for (int r : reds)
        for (int g : greens)
            for (int b : blues) {
                const Color candidate = MakeColor(r, g, b);
                const Lab lab = OklabOf(candidate);
                const double d = Distance2(centre, Centre{lab.L, lab.a, lab.b});
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = candidate;
                }
            }
    return best;
}

// Each start can settle in a different local optimum, so all three are refined and compared.
// KMeans runs first because it can move idle centres; KMedians then lowers the plain distance by
// which the results are judged. An equal spread keeps the earlier start.
std::vector<Color> ClusterColours(const std::vector<Point>& points, std::size_t k) {
    std::vector<Centre> best;
    double bestSpread = 0;
    for (int start = 0; start < 3; ++start) {
        std::vector<Centre> centres = start == 0   ? SplittingStart(points, k)
                                      : start == 1 ? FarthestStart(points, k)
                                                   : LightnessStart(points, k);
        KMeans(points, centres);
        KMedians(points, centres);
        const double spread = SpreadOf(points, centres);
        if (best.empty() || spread < bestSpread) {
            best = centres;
            bestSpread = spread;
        }
    }
    std::vector<Color> colours;
    for (const Centre& c : best) {
        const Color colour = ColorOfCentre(c);
        // Centres close together can round to the same 8-bit colour, so fewer than k colours may
        // come back.
        if (std::find(colours.begin(), colours.end(), colour) == colours.end())
            colours.push_back(colour);
    }
    return colours;
}

// A chosen colour near black becomes black where the picture has black pixels, and one near
// white white: a near-black such as 010000 is black to the eye but not to a palette file, and
// the outlines and highlights the picture has exactly should come out exactly.
constexpr float kSnapDistance = 0.08f;  // in OKLab

std::vector<Color> SnappedToBlackAndWhite(std::vector<Color> colours,
                                          const ColourHistogram& histogram) {
    auto snap = [&](Color target) {
        if (std::find(colours.begin(), colours.end(), target) != colours.end()) return;
        const Lab t = OklabOf(target);
        Color* nearest = nullptr;
        for (Color& c : colours)
            if (!nearest || Distance2(OklabOf(c), t) < Distance2(OklabOf(*nearest), t))
                nearest = &c;
        if (nearest && Distance2(OklabOf(*nearest), t) < kSnapDistance * kSnapDistance)
            *nearest = target;
    };
    if (histogram.HasBlack()) snap(MakeColor(0, 0, 0));
    if (histogram.HasWhite()) snap(MakeColor(255, 255, 255));
    return colours;
}

}  // namespace

// 32·32·32 = 32768 cells whatever the picture's size.
ColourHistogram::ColourHistogram(const Transparency& transparency)
    : m_rule(transparency), m_cells(std::size_t{kLevels} * kLevels * kLevels) {}

void ColourHistogram::Add(const Rgba* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Rgba pixel = pixels[i];
        if (m_rule.IsTransparent(pixel)) {
            if (!m_transparentColour) m_transparentColour = ColorOf(pixel);
            continue;
        }
        const std::uint32_t rgb = pixel & 0xFFFFFFu;
        const std::size_t at = CellOf(rgb);
        Cell& cell = m_cells[at];
        ++cell.count;
        m_black |= rgb == 0;
        m_white |= rgb == 0xFFFFFFu;
        cell.red += rgb & 0xFF;
        cell.green += rgb >> 8 & 0xFF;
        cell.blue += rgb >> 16;
        // Runs of one colour are common: only a change of colour is looked up.
        if ((rgb == m_last && m_any) || m_exact.size() > 4) continue;
        m_last = rgb;
        m_any = true;
        const Color c = ColorOf(pixel);
        if (std::find(m_exact.begin(), m_exact.end(), c) == m_exact.end()) m_exact.push_back(c);
    }
}

// Nothing means more than four colours; an empty list means that no opaque pixel was added.
std::optional<std::vector<Color>> ColourHistogram::FewColours() const {
    if (m_exact.size() > 4) return std::nullopt;
    return m_exact;
}

Palette ChoosePalette(const ColourHistogram& histogram) {
    const Transparency& rule = histogram.Rule();
    const std::size_t slots = rule.Enabled() ? 3 : 4;
    std::vector<Color> colours;
    const auto few = histogram.FewColours();
    if (few && few->size() <= slots)
        colours = *few;
    else
        colours = SnappedToBlackAndWhite(ClusterColours(PointsOf(histogram), slots), histogram);
    // Lightest first by OKLab lightness; of two equally light, the larger RRGGBB first.
    auto key = [](Color c) {
        return std::pair{OklabOf(c).L, RedOf(c) << 16 | GreenOf(c) << 8 | BlueOf(c)};
    };
    std::sort(colours.begin(), colours.end(), [&](Color a, Color b) { return key(a) > key(b); });
    PictureColours chosen;
    chosen.colours = colours;
    chosen.distinct = colours.size();
    chosen.transparentColour = histogram.TransparentColour();
    return PaletteFromPicture(chosen, rule);
}

namespace {

// The rows of a large picture counted on a second thread while this one decodes the next:
// counting is a sixth of the decoding's cost or less, so it is hidden. Blocks of rows go round a
// ring of kSlots buffers, which hold no more rows than the one block read without the thread;
// each side waits only when the ring is full or empty.
class CountingThread {
  public:
    CountingThread(ColourHistogram& histogram, std::size_t stride, std::size_t width)
        : m_histogram(histogram), m_stride(stride), m_width(width) {
        for (auto& slot : m_slots) slot.assign(stride * kRows, 0);
        m_thread = std::make_unique<WorkerThread>([this] { Count(); });
    }
    ~CountingThread() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.reset();
    }

    // A free buffer for the next block.
    Rgba* Next() {
        std::unique_lock lock(m_mutex);
        if (m_filled - m_counted >= kSlots) {
            m_readerWaits = true;
            m_changed.wait(lock, [&] { return m_filled - m_counted < kSlots; });
            m_readerWaits = false;
        }
        return m_slots[m_filled % kSlots].data();
    }
    // The block in the buffer Next gave holds rows rows: they are counted.
    void Filled(int rows) {
        bool wake;
        {
            std::lock_guard lock(m_mutex);
            m_rows[m_filled % kSlots] = rows;
            ++m_filled;
            wake = m_counterWaits;
        }
        // Waking a thread is dear (a system call, more on a virtual machine): only one that
        // sleeps is woken.
        if (wake) m_changed.notify_all();
    }
    // Waits until every block is counted.
    void Finish() {
        std::unique_lock lock(m_mutex);
        m_readerWaits = true;
        m_changed.wait(lock, [&] { return m_counted == m_filled; });
        m_readerWaits = false;
    }

    static constexpr std::size_t kSlots = 3;
    static constexpr int kRows = kRowsAtATime / kSlots;  // rows a block

  private:
    void Count() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_done && m_counted == m_filled) {
                m_counterWaits = true;
                m_changed.wait(lock, [&] { return m_done || m_counted < m_filled; });
                m_counterWaits = false;
            }
            if (m_counted == m_filled) return;
            const std::size_t slot = m_counted % kSlots;
            lock.unlock();
            for (int r = 0; r < m_rows[slot]; ++r)
                m_histogram.Add(m_slots[slot].data() + static_cast<std::size_t>(r) * m_stride,
                                m_width);
            lock.lock();
            ++m_counted;
            if (m_readerWaits) m_changed.notify_all();
        }
    }

    ColourHistogram& m_histogram;
    const std::size_t m_stride, m_width;
    std::array<std::vector<Rgba>, kSlots> m_slots;
    std::array<int, kSlots> m_rows{};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_filled = 0, m_counted = 0;  // blocks
    bool m_done = false;
    bool m_readerWaits = false, m_counterWaits = false;  // each side while it sleeps
    std::unique_ptr<WorkerThread> m_thread;
};

// Pictures from which the rows are counted on a second thread.
constexpr std::int64_t kCountingThreadFrom = std::int64_t{1} << 20;

}  // namespace

std::uint64_t ChoosePaletteBytes(std::int64_t pictureWidth) {
    const std::uint64_t cells = std::uint64_t{kLevels} * kLevels * kLevels;
    // A point, its owner and its distance, twice over while a split orders them.
    const std::uint64_t perPoint = 2 * (sizeof(Point) + sizeof(int) + sizeof(double));
    // The ring of blocks of rows of the counting thread holds no more rows than the one block
    // without it.
    static_assert(CountingThread::kSlots * CountingThread::kRows <= kRowsAtATime);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(pictureWidth, 0)) * kRowsAtATime *
               sizeof(Rgba) +
           cells * (sizeof(ColourHistogram::Cell) + perPoint);
}

Palette ChoosePalette(PictureSource& source, const Grid& grid, const Transparency& transparency) {
    ColourHistogram histogram(transparency);
    const auto width =
        static_cast<std::size_t>(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height =
        static_cast<int>(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    if (width == 0 || height <= 0) return ChoosePalette(histogram);
    const auto stride = static_cast<std::size_t>(source.Width());
    std::unique_ptr<CountingThread> counting;
    if (std::int64_t{source.Width()} * height >= kCountingThreadFrom) {
        try {
            counting = std::make_unique<CountingThread>(histogram, stride, width);
        } catch (const std::system_error&) {
        }
    }
    if (counting) {
        // What the source throws ends the counting first (the destructor), then reaches the
        // caller.
        for (int y = 0; y < height; y += CountingThread::kRows) {
            const int rows = std::min(CountingThread::kRows, height - y);
            source.ReadRows(rows, counting->Next());
            counting->Filled(rows);
        }
        counting->Finish();
    } else {
        std::vector<Rgba> block(stride * kRowsAtATime);
        for (int y = 0; y < height; y += kRowsAtATime) {
            const int rows = std::min(kRowsAtATime, height - y);
            source.ReadRows(rows, block.data());
            for (int r = 0; r < rows; ++r)
                histogram.Add(block.data() + static_cast<std::size_t>(r) * stride, width);
        }
    }
    return ChoosePalette(histogram);
}

}  // namespace tiles
