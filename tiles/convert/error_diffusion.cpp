#include "tiles/convert/error_diffusion.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "tiles/convert/oklab.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tiles {

namespace {

constexpr int kShift = 13;
constexpr std::int32_t kOne = 1 << kShift;    // linear light 1.0
constexpr std::ptrdiff_t kMargin = 2;         // pixels of error beyond each end of a row
constexpr std::ptrdiff_t kTwoRunsFrom = 128;  // pixels of a row walked as two runs
constexpr std::size_t kOwnNearestFrom = 256;  // pixels of a row from which a table pays

// A pixel takes all of the error sent to it while it differs from each of its neighbours (left,
// right and the three above) by at most kEdgeFrom in every channel (of 255), none from kEdgeTo
// on, and a share in between. Photos' smooth areas and gradients differ by a few steps from pixel
// to pixel; an outline, a line of one pixel or the edge of a flat area by far more than
// kEdgeTo. (Both chosen, as the speck rule below, by the figures of scripts/bench-quality on
// real photos and painted pictures: lone dots against the error seen from a distance.)
constexpr int kEdgeFrom = 30;
constexpr int kEdgeTo = 90;
constexpr std::int32_t kShareOne = 1024;
constexpr int kShareShift = 10;

// A pixel whose colour lies within kSpeckNear in OKLab of its nearest colour n stays n, its
// error dropped, when the colour k that the error asks for differs from n by more than
// kSpeckContrast in OKLab: the mix would be a few lone dots of k, seen as specks, rather than a
// tone. (How near is judged along the way from n to k in linear light, where the pixels mix: up
// to the point that lies kSpeckNear from n.)
constexpr float kSpeckNear = 0.08f;
constexpr float kSpeckContrast = 0.25f;
constexpr int kSpeckShift = 16;  // the point's place along the way, of 65536

// The 8-bit channel values in linear light, in steps of 1/8192.
const std::array<std::int32_t, 256>& LinearSteps() {
    static const std::array<std::int32_t, 256> table = [] {
        std::array<std::int32_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[c] = static_cast<std::int32_t>(std::lround(double(LinearOf(c)) * kOne));
        return t;
    }();
    return table;
}

// The nearest of the four colours to a colour in linear light (its channels in steps of 1/8192,
// each within -8192..16384): by squared distance rounded down to a multiple of 4, the lowest
// index winning among equals; a colour left out (far) is never the nearest. The same index
// with SSE2 as without.
class Nearest {
  public:
    Nearest(const std::int32_t colour[4][3], const bool far[4]) {
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) m_colour[k][c] = colour[k][c];
            m_far[k] = far[k] ? std::int32_t{1} << 30 : 0;
        }
#ifdef __SSE2__
        m_rg = _mm_setr_epi16(Short(colour[0][0]), Short(colour[0][1]), Short(colour[1][0]),
                              Short(colour[1][1]), Short(colour[2][0]), Short(colour[2][1]),
                              Short(colour[3][0]), Short(colour[3][1]));
        m_b = _mm_setr_epi16(Short(colour[0][2]), 0, Short(colour[1][2]), 0, Short(colour[2][2]), 0,
                             Short(colour[3][2]), 0);
        m_keys = _mm_setr_epi32(m_far[0], m_far[1] + 1, m_far[2] + 2, m_far[3] + 3);
#endif
    }

    int operator()(std::int32_t r, std::int32_t g, std::int32_t b) const {
#ifdef __SSE2__
        // Each difference fits 16 bits, and a sum of two squares 31: two multiply-adds give the
        // four distances at once.
        const __m128i rg = _mm_sub_epi16(
            _mm_set1_epi32(static_cast<int>(std::uint32_t(g) << 16 | (std::uint32_t(r) & 0xFFFF))),
            m_rg);
        const __m128i bb = _mm_sub_epi16(_mm_set1_epi32(b & 0xFFFF), m_b);
        const __m128i d = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(bb, bb));
        __m128i key = _mm_add_epi32(_mm_andnot_si128(_mm_set1_epi32(3), d), m_keys);
        key = Min(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
        key = Min(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(key) & 3;
#else
        std::int32_t best = INT32_MAX;
        for (int k = 0; k < 4; ++k) {
            const std::int32_t dr = r - m_colour[k][0], dg = g - m_colour[k][1],
                               db = b - m_colour[k][2];
            const std::int32_t key = ((dr * dr + dg * dg + db * db) & ~3) + m_far[k] + k;
            best = std::min(best, key);
        }
        return best & 3;
#endif
    }

  private:
#ifdef __SSE2__
    static short Short(std::int32_t v) {
        return static_cast<short>(v);
    }
    static __m128i Min(__m128i a, __m128i b) {
        const __m128i greater = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
    }
    __m128i m_rg, m_b, m_keys;
#endif
    std::int32_t m_colour[4][3];
    std::int32_t m_far[4];
};

inline std::int32_t Rounded(std::int32_t v, int shift) {
    return (v + (std::int32_t{1} << (shift - 1))) >> shift;
}

inline std::uint8_t AbsDiff(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

// The largest difference of a channel (alpha left out) between two pixels.
inline int Contrast(Rgba p, Rgba q) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, int(AbsDiff(std::uint8_t(p >> shift), std::uint8_t(q >> shift))));
    return d;
}

}  // namespace

ErrorDiffusion::ErrorDiffusion(const PaletteTable& table, bool atkinson, int strength,
                               std::size_t width)
    : m_table(table), m_atkinson(atkinson), m_width(width) {
    const auto& steps = LinearSteps();
    Lab lab[4];
    for (int k = 0; k < 4; ++k) {
        m_colour[k][0] = steps[table.Red(k)];
        m_colour[k][1] = steps[table.Green(k)];
        m_colour[k][2] = steps[table.Blue(k)];
        m_left[k] = k == table.Rule().index;
        lab[k] = OklabOf(MakeColor(table.Red(k), table.Green(k), table.Blue(k)));
    }
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < 4; ++k) {
            std::int32_t length2 = 0;
            for (int c = 0; c < 3; ++c) {
                const std::int32_t d = m_colour[k][c] - m_colour[n][c];
                length2 += d * d;
            }
            m_speckLimit[n][k] = INT64_MIN;
            if (n == k || Distance2(lab[n], lab[k]) <= kSpeckContrast * kSpeckContrast) continue;
            // Bisection: the distance from n grows along the way.
            const Linear from = LinearOf(MakeColor(table.Red(n), table.Green(n), table.Blue(n)));
            const Linear to = LinearOf(MakeColor(table.Red(k), table.Green(k), table.Blue(k)));
            float low = 0, high = 1;
            for (int step = 0; step < 24; ++step) {
                const float t = (low + high) / 2;
                const Lab mix =
                    OklabOf(Linear{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                   from.b + (to.b - from.b) * t});
                (Distance2(mix, lab[n]) < kSpeckNear * kSpeckNear ? low : high) = t;
            }
            // A pixel at `along` (the dot product of its way from n with the way to k) is within
            // low of the way when along / length2 < low.
            m_speckLimit[n][k] =
                std::int64_t{length2} * static_cast<std::int64_t>(low * (1 << kSpeckShift));
        }
    for (int d = 0; d < 256; ++d) {
        const double ramp = std::clamp(double(kEdgeTo - d) / double(kEdgeTo - kEdgeFrom), 0.0, 1.0);
        m_passes[d] = static_cast<std::int32_t>(std::lround(kShareOne * ramp));
        m_share[d] = static_cast<std::int32_t>(std::lround(kShareOne * ramp * strength / 100.0));
    }
    // The table costs about as much as a few hundred thousand pixels save with it.
    if (width >= kOwnNearestFrom)
        BuildOwnNearest();
    else
        m_ownNearest.assign(std::size_t{kOwnLevels} * kOwnLevels * kOwnLevels, kUnsure);
    const std::size_t padded = width + 2 * kMargin;
    for (auto& row : m_error) row.assign(3 * padded, 0);
    m_shares.assign(padded, 0);
    m_above.assign(width, 0);
    if (table.HasTransparency()) m_clean.assign(width, 0);
}

void ErrorDiffusion::BuildOwnNearest() {
    // Distances from the corners of the cells (channel values 0, 8, .., 248 and 255) in linear
    // light. For colours a and b, d_b - d_a is affine in linear light, and a cell is a box
    // there: where it is at least 4 at every corner of the cell (more than the rounding of the
    // distances), it is inside the cell too.
    constexpr int kCorners = kOwnLevels + 1;
    const auto& steps = LinearSteps();
    auto value = [](int i) { return std::min(255, i * (256 / kOwnLevels)); };
    const Nearest nearest(m_colour, m_left);
    std::vector<std::array<std::int64_t, 4>> corner(std::size_t{kCorners} * kCorners * kCorners);
    for (int b = 0; b < kCorners; ++b)
        for (int g = 0; g < kCorners; ++g)
            for (int r = 0; r < kCorners; ++r) {
                const std::int32_t c[3] = {steps[value(r)], steps[value(g)], steps[value(b)]};
                auto& d = corner[(std::size_t(b) * kCorners + g) * kCorners + r];
                for (int k = 0; k < 4; ++k) {
                    std::int64_t sum = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        const std::int64_t e = c[ch] - m_colour[k][ch];
                        sum += e * e;
                    }
                    d[k] = m_left[k] ? INT64_MAX / 2 : sum;
                }
            }
    m_ownNearest.assign(std::size_t{kOwnLevels} * kOwnLevels * kOwnLevels, kUnsure);
    for (int b = 0; b < kOwnLevels; ++b)
        for (int g = 0; g < kOwnLevels; ++g)
            for (int r = 0; r < kOwnLevels; ++r) {
                const std::int32_t centre[3] = {steps[value(r) + 4], steps[value(g) + 4],
                                                steps[value(b) + 4]};
                const int a = nearest(centre[0], centre[1], centre[2]);
                bool sure = true;
                for (int k = 0; k < 4 && sure; ++k) {
                    if (k == a || m_left[k]) continue;
                    for (int corner8 = 0; corner8 < 8 && sure; ++corner8) {
                        const auto& d = corner[(std::size_t(b + (corner8 >> 2 & 1)) * kCorners + g +
                                                (corner8 >> 1 & 1)) *
                                                   kCorners +
                                               r + (corner8 & 1)];
                        sure = d[k] - d[a] >= 4;
                    }
                }
                if (sure)
                    m_ownNearest[(std::size_t(b) * kOwnLevels + g) * kOwnLevels + r] =
                        static_cast<std::uint8_t>(a);
            }
}

// Finds each pixel's share of the error sent to it from its contrast with its neighbours.
void ErrorDiffusion::Prepare(const Rgba* row) {
    const std::size_t w = m_width;
    // What is stored under a transparent pixel must not reach its neighbours: for the edges, it
    // is black.
    const Rgba* pixels = row;
    if (m_table.HasTransparency()) {
        const Transparency& rule = m_table.Rule();
        for (std::size_t x = 0; x < w; ++x) m_clean[x] = rule.IsTransparent(row[x]) ? 0 : row[x];
        pixels = m_clean.data();
    }
    const Rgba* above = m_row == 0 ? pixels : m_above.data();
    std::int32_t* shares = m_shares.data() + kMargin;
    // The largest difference of each byte from the same byte of the neighbours, into the shares'
    // bytes (four a pixel, as the pixels' bytes lie), then each pixel's largest of its three.
    auto* bytes = reinterpret_cast<std::uint8_t*>(shares);
    const auto* p = reinterpret_cast<const std::uint8_t*>(pixels);
    const auto* a = reinterpret_cast<const std::uint8_t*>(above);
    for (std::size_t i = 4; i + 4 < 4 * w; ++i) {
        std::uint8_t d = std::max(AbsDiff(p[i], p[i - 4]), AbsDiff(p[i], p[i + 4]));
        d = std::max(d, std::max(AbsDiff(p[i], a[i - 4]), AbsDiff(p[i], a[i + 4])));
        bytes[i] = std::max(d, AbsDiff(p[i], a[i]));
    }
    // Atkinson's error for two rows down passes this row on its way: what an edge here stops
    // does not reach the row below it either.
    std::int32_t* next = m_error[1].data() + 3 * kMargin;
    auto take = [&](std::size_t x, int d) {
        shares[x] = m_share[d];
        if (m_atkinson)
            for (int c = 0; c < 3; ++c)
                next[3 * x + c] = Rounded(next[3 * x + c] * m_passes[d], kShareShift);
    };
    if (m_atkinson) {
        // Most pixels of a photo let all of it pass, which leaves it as it is.
        for (std::size_t x = 1; x + 1 < w; ++x) {
            const std::uint8_t* b = bytes + 4 * x;
            const int d = std::max(b[0], std::max(b[1], b[2]));
            shares[x] = m_share[d];
            const std::int32_t passes = m_passes[d];
            if (passes != kShareOne)
                for (int c = 0; c < 3; ++c)
                    next[3 * x + c] = Rounded(next[3 * x + c] * passes, kShareShift);
        }
    } else {
        for (std::size_t x = 1; x + 1 < w; ++x) {
            const std::uint8_t* b = bytes + 4 * x;
            shares[x] = m_share[std::max(b[0], std::max(b[1], b[2]))];
        }
    }
    // The ends, whose neighbours beyond the row are left out.
    for (std::size_t x : {std::size_t{0}, w - 1}) {
        if (x >= w) continue;
        int d = Contrast(pixels[x], above[x]);
        if (x > 0)
            d = std::max(
                {d, Contrast(pixels[x], pixels[x - 1]), Contrast(pixels[x], above[x - 1])});
        if (x + 1 < w)
            d = std::max(
                {d, Contrast(pixels[x], pixels[x + 1]), Contrast(pixels[x], above[x + 1])});
        take(x, d);
        if (w == 1) break;
    }
    std::memcpy(m_above.data(), pixels, w * sizeof(Rgba));
}

template <bool kAtkinson, bool kTransparency>
void ErrorDiffusion::Diffuse(const Rgba* pixels, std::uint8_t* indexes) {
    const Transparency& rule = m_table.Rule();
    const auto& steps = LinearSteps();
    const std::int32_t* shares = m_shares.data() + kMargin;
    const std::int32_t* here = m_error[0].data() + 3 * kMargin;
    std::int32_t* below = m_error[1].data() + 3 * kMargin;
    std::int32_t* below2 = m_error[2].data() + 3 * kMargin;
    const bool rightward = m_row % 2 == 0;
    const std::ptrdiff_t dir = rightward ? 1 : -1;
    const std::ptrdiff_t width = static_cast<std::ptrdiff_t>(m_width);
    const Nearest nearest(m_colour, m_left);
    // A row is walked as two runs side by side, each from its start in the row's direction,
    // the second starting where the first stops: the error carried from pixel to pixel is a
    // chain of dependent steps, and two chains keep the processor busy where one would make it
    // wait. No error crosses from the first run into the second, as at the start of a row; the
    // place moves from row to row, so that it leaves no seam.
    struct Run {
        std::ptrdiff_t x = 0, left = 0;  // the next pixel, and the pixels left
        // Error on its way along the row (one pixel ahead and, for Atkinson, two), already
        // scaled by the share of the pixel it goes to; and Floyd–Steinberg's error for the next
        // row not yet stored: for the pixel behind (x - dir) and for this one.
        std::int32_t ahead[3] = {}, ahead2[3] = {}, behind[3] = {}, under[3] = {};
    };
    constexpr int kAboveShift = kShareShift + (kAtkinson ? 3 : 4);
    auto step = [&](Run & run) __attribute__((always_inline)) {
        const std::ptrdiff_t x = run.x;
        const Rgba pixel = pixels[x];
        std::int32_t err[3] = {0, 0, 0};
        if (kTransparency && rule.IsTransparent(pixel)) {
            indexes[x] = static_cast<std::uint8_t>(rule.index);
        } else {
            const std::int32_t o[3] = {steps[pixel & 0xFF], steps[pixel >> 8 & 0xFF],
                                       steps[pixel >> 16 & 0xFF]};
            // The error from the rows above, as much of it as the pixel takes, and from the
            // pixels before it.
            std::int32_t p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = std::clamp(
                    o[c] + Rounded(here[3 * x + c] * shares[x], kAboveShift) + run.ahead[c], -kOne,
                    2 * kOne);
            // The colour that takes the error is the nearest in linear light, the space the
            // error lives in; the nearest to the pixel's own colour is the one it would take
            // without dithering.
            // (The lowest index among equal colours is the index stored.)
            int k = nearest(p[0], p[1], p[2]);
            const std::uint8_t known =
                m_ownNearest[(pixel >> 3 & 0x1F) | (pixel >> 6 & 0x3E0) | (pixel >> 9 & 0x7C00)];
            const int n = known != kUnsure ? known : nearest(o[0], o[1], o[2]);
            bool speck = false;
            if (k != n && m_speckLimit[n][k] > INT64_MIN) {
                std::int64_t along = 0;
                for (int c = 0; c < 3; ++c)
                    along +=
                        std::int64_t{o[c] - m_colour[n][c]} * (m_colour[k][c] - m_colour[n][c]);
                speck = along * (std::int64_t{1} << kSpeckShift) < m_speckLimit[n][k];
            }
            if (speck) {
                indexes[x] = static_cast<std::uint8_t>(n);
            } else {
                indexes[x] = static_cast<std::uint8_t>(k);
                for (int c = 0; c < 3; ++c) err[c] = p[c] - m_colour[k][c];
            }
        }
        std::int32_t* b = below + 3 * x;
        if (kAtkinson) {
            // An eighth each to two pixels ahead, three below and one two rows down; the rest
            // is dropped, which keeps contrast.
            // The three below come from the two pixels behind, whose error is kept two rows
            // down (0 before the run's first pixel, where it is not written yet).
            std::int32_t* b2 = below2 + 3 * x;
            // In a smooth area the two pixels ahead take the same share: one product for both.
            const std::int32_t share1 = shares[x + dir], share2 = shares[x + 2 * dir];
            for (int c = 0; c < 3; ++c) {
                const std::int32_t one = Rounded(err[c] * share1, kShareShift + 3);
                run.ahead[c] = run.ahead2[c] + one;
                run.ahead2[c] = share2 == share1 ? one : Rounded(err[c] * share2, kShareShift + 3);
                b[c - 3 * dir] += b2[c - 3 * dir] + b2[c - 6 * dir] + err[c];
                b2[c] = err[c];
            }
        } else {
            // Sixteenths: 7 ahead, 3 below behind, 5 below, 1 below ahead.
            for (int c = 0; c < 3; ++c) {
                run.ahead[c] = Rounded(err[c] * 7 * shares[x + dir], kShareShift + 4);
                b[c - 3 * dir] += run.behind[c] + 3 * err[c];
                run.behind[c] = run.under[c] + 5 * err[c];
                run.under[c] = err[c];
            }
        }
        run.x += dir;
        --run.left;
    };
    // Where the second run starts: about the middle, moved by up to 32 pixels either way from
    // row to row.
    const std::ptrdiff_t first =
        width < kTwoRunsFrom ? width
                             : width / 2 +
                                   static_cast<std::ptrdiff_t>(
                                       (static_cast<std::uint32_t>(m_row) * 2654435761u) >> 26) -
                                   32;
    const std::ptrdiff_t a0 = rightward ? 0 : width - 1, b0 = rightward ? first : width - 1 - first;
    Run a{a0, first};
    Run b{b0, width - first};
    while (a.left > 0 && b.left > 0) {
        step(a);
        step(b);
    }
    while (a.left > 0) step(a);
    while (b.left > 0) step(b);
    // Each run's last pixel's share below it (none for a run without pixels); what goes past
    // the end is dropped.
    for (const Run* run : {&a, &b}) {
        const std::ptrdiff_t last = run->x - dir;
        if (kAtkinson) {
            // A run of at least two pixels (or one at a row's end), or none: the error two rows
            // down of the pixels it reads is its own.
            if (run->x == (run == &a ? a0 : b0)) continue;
            for (int c = 0; c < 3; ++c)
                below[3 * last + c] += below2[3 * last + c] + below2[3 * (last - dir) + c];
        } else {
            for (int c = 0; c < 3; ++c) below[3 * last + c] += run->behind[c];
        }
    }
}

void ErrorDiffusion::Row(const Rgba* pixels, std::uint8_t* indexes) {
    if (m_width == 0) return;
    Prepare(pixels);
    const bool transparency = m_table.HasTransparency();
    if (m_atkinson)
        transparency ? Diffuse<true, true>(pixels, indexes) : Diffuse<true, false>(pixels, indexes);
    else
        transparency ? Diffuse<false, true>(pixels, indexes)
                     : Diffuse<false, false>(pixels, indexes);
    // This row's error is used up: its buffer becomes the farthest row ahead, cleared, and the
    // error that went past either end of the next row is dropped.
    std::fill(m_error[0].begin(), m_error[0].end(), 0);
    std::swap(m_error[0], m_error[1]);
    std::swap(m_error[1], m_error[2]);
    std::fill(m_error[0].begin(), m_error[0].begin() + 3 * kMargin, 0);
    std::fill(m_error[0].end() - 3 * kMargin, m_error[0].end(), 0);
    ++m_row;
}

}  // namespace tiles
