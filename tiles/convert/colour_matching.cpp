/*
 * Turns picture rows into packed 2-bit palette indexes along one of four paths: the exact rule's
 * kernel, nearest colour in OKLab through a cache, an ordered pattern, or error diffusion. The
 * constructor allocates only the buffers the chosen path needs, and PackRow picks the path by
 * matching conditions, so the two must change together. The exact rule packs straight from the
 * pixels, while the other paths fill m_indexes and then call Pack. Rows must come in picture
 * order, since m_row sets the pattern's phase and diffusion carries error downwards.
 */
#include "tiles/convert/colour_matching.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "tiles/kernels/row_kernels.h"

namespace tiles {

namespace {

constexpr float kFar = std::numeric_limits<float>::max();
constexpr std::size_t kCacheSize = std::size_t{1} << 16;

// The 8 × 8 Bayer matrix: thresholds 0..63 spread so that every 2^k × 2^k block covers the range
// evenly.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The lowest index among the nearest.
int LowestNearest(const float d[4]) {
    int k = 0;
    for (int j = 1; j < 4; ++j)
        if (d[j] < d[k]) k = j;
    return k;
}

}  // namespace

RowQuantizer::RowQuantizer(const PaletteTable& table, const Matching& matching, std::size_t width)
    : m_table(table), m_matching(matching), m_width(width) {
    for (int k = 0; k < 4; ++k) m_usable[k] = k != table.Rule().index;
    // The exact rule needs neither linear light nor OKLab.
    if (m_matching.IsExactRule()) return;
    for (int k = 0; k < 4; ++k) {
        const Color c = MakeColor(table.Red(k), table.Green(k), table.Blue(k));
        m_linear[k] = LinearOf(c);
        m_lab[k] = OklabOf(c);
        m_encoded[k][0] = static_cast<float>(table.Red(k));
        m_encoded[k][1] = static_cast<float>(table.Green(k));
        m_encoded[k][2] = static_cast<float>(table.Blue(k));
    }
    m_indexes.resize(width);
    if (m_matching.DiffusesError())
        m_diffusion = std::make_unique<ErrorDiffusion>(table, m_matching.dither == Dither::Atkinson,
                                                       m_matching.strength, width);
    // The same condition as PackRow's cached branch: under OKLab a strength of 0 turns any
    // dithering into plain nearest colour. Zeroed entries lack the 0x80 mark and so count as
    // empty.
    if (m_matching.dither == Dither::None || m_matching.strength == 0)
        m_cache.assign(kCacheSize, 0);
}

// Mirrors the constructor's allocations, so a buffer added there has to be counted here. OKLab
// without dithering at width 160 gives 160 + 65536 · 4 = 262304 bytes.
std::uint64_t RowQuantizer::BytesFor(const Matching& matching, std::uint64_t width) {
    if (matching.IsExactRule()) return 0;
    std::uint64_t bytes = width;  // the row's indexes
    if (matching.DiffusesError()) bytes += ErrorDiffusion::BytesFor(width);
    if (matching.dither == Dither::None || matching.strength == 0)
        bytes += kCacheSize * sizeof(std::uint32_t);
    return bytes;
}

int RowQuantizer::NearestOklab(const Lab& p) const {
    float d[4];
    // kFar keeps an unusable colour from winning while the slots keep their palette indexes.
    for (int k = 0; k < 4; ++k) d[k] = m_usable[k] ? Distance2(p, m_lab[k]) : kFar;
    return m_table.StoredIndex(LowestNearest(d));
}

// Tries each colour alone, then its segment to each later colour, and keeps the smallest squared
// distance. For p a quarter of the way from black to white, with only those two usable, the result
// is from black, to white, t = 0.25.
RowQuantizer::Mix RowQuantizer::NearestMix(const Linear& p) const {
    Mix best{-1, -1, 0};
    float bestD = 0;
    for (int i = 0; i < 4; ++i) {
        // A colour stored under another index is passed over, so the result names only indexes
        // that are stored as themselves.
        if (!m_usable[i] || m_table.StoredIndex(i) != i) continue;
        const Linear& a = m_linear[i];
        const float dr = p.r - a.r, dg = p.g - a.g, db = p.b - a.b;
        const float d = dr * dr + dg * dg + db * db;
        if (best.from < 0 || d < bestD) {
            best = {i, i, 0};
            bestD = d;
        }
        for (int j = i + 1; j < 4; ++j) {
            if (!m_usable[j] || m_table.StoredIndex(j) != j) continue;
            const Linear& b = m_linear[j];
            const float ur = b.r - a.r, ug = b.g - a.g, ub = b.b - a.b;
            const float length2 = ur * ur + ug * ug + ub * ub;
            // Two equal colours span no segment, and the division below would be by zero.
            if (length2 == 0) continue;
            // Projects p onto the line from a to b; what remains after taking t · u away is the
            // distance to the mix.
            const float t = (dr * ur + dg * ug + db * ub) / length2;
            if (t <= 0 || t >= 1) continue;  // an end of the segment: the colour on its own
            const float mr = dr - t * ur, mg = dg - t * ug, mb = db - t * ub;
            const float dm = mr * mr + mg * mg + mb * mb;
            if (dm < bestD) {
                best = {i, j, t};
                bestD = dm;
            }
        }
    }
    return best;
}

// Being const, this goes round the cache; it gives the same index as CachedOklabIndex for an
// opaque pixel under OKLab.
int RowQuantizer::IndexOf(Rgba pixel) const {
    if (m_table.Rule().IsTransparent(pixel)) return m_table.Rule().index;
    if (m_matching.match == Match::Rgb) return m_table.IndexOf(pixel);
    return NearestOklab(OklabOf(ColorOf(pixel)));
}

int RowQuantizer::CachedOklabIndex(Rgba pixel) {
    const std::uint32_t rgb = pixel & 0xFFFFFFu;
    // The product wraps at 32 bits and its top 16 bits pick one of the 65536 slots. Colours that
    // share a slot overwrite each other, which costs a new search but never a wrong index, as the
    // whole colour is compared.
    std::uint32_t& entry = m_cache[(rgb * 2654435761u) >> 16];
    // An entry holds the colour in its upper 24 bits, the 0x80 mark and the index in the low two.
    // Without the mark, black would match an empty entry.
    if ((entry >> 8) == rgb && (entry & 0x80)) return static_cast<int>(entry & 3);
    const int index = NearestOklab(OklabOf(ColorOf(pixel)));
    entry = rgb << 8 | 0x80 | static_cast<std::uint32_t>(index);
    return index;
}

void RowQuantizer::OrderedRow(const Rgba* pixels) {
    const float strength = static_cast<float>(m_matching.strength) / 100.0f;
    const Transparency& rule = m_table.Rule();
    const std::uint8_t* thresholds = kBayer[m_row % 8];
    for (std::size_t x = 0; x < m_width; ++x) {
        const Rgba pixel = pixels[x];
        if (rule.IsTransparent(pixel)) {
            m_indexes[x] = static_cast<std::uint8_t>(rule.index);
            continue;
        }
        // The two colours whose mix in linear light comes nearest the pixel, and where the pixel
        // lies between them; the pattern takes the second where that passes the pixel's
        // threshold, so that the area mixes the two in that proportion. A pixel of a palette
        // colour is that colour alone.
        const Mix mix = NearestMix(LinearOf(ColorOf(pixel)));
        // At full strength thresholds run from 0.5/64 to 63.5/64, so t = 0.25 passes 16 of the 64
        // and a quarter of the area takes the second colour. Lower strength draws them towards
        // 0.5: at 50 they start near 0.254, and the same t gives the first colour alone.
        const float threshold =
            0.5f + strength * ((static_cast<float>(thresholds[x % 8]) + 0.5f) / 64.0f - 0.5f);
        const int k = mix.to >= 0 && mix.t > threshold ? mix.to : mix.from;
        m_indexes[x] = static_cast<std::uint8_t>(k);
    }
}

void RowQuantizer::Pack(std::uint8_t* packed) const {
    // The loop only ORs bits in, so the bytes must start at 0. The first pixel takes the lowest
    // bits: indexes 1, 2, 3, 0 pack to 0x39.
    std::memset(packed, 0, (m_width + 3) / 4);
    for (std::size_t x = 0; x < m_width; ++x)
        packed[x >> 2] = static_cast<std::uint8_t>(packed[x >> 2] | m_indexes[x] << (2 * (x & 3)));
}

void RowQuantizer::PackRow(const std::uint8_t* pixels, PixelLayout layout, std::uint8_t* packed) {
    if (layout == PixelLayout::Rgba) {
        // The other overload advances m_row itself, hence the return before the increment below.
        PackRow(reinterpret_cast<const Rgba*>(pixels), packed);
        return;
    }
    if (!m_matching.IsExactRule())
        throw std::logic_error("rows in a stored layout are quantised by the exact rule only");
    QuantizePackRow(pixels, layout, m_width, m_table, packed);
    ++m_row;
}

void RowQuantizer::PackRow(const Rgba* pixels, std::uint8_t* packed) {
    if (m_matching.IsExactRule()) {
        QuantizePackRow(pixels, m_width, m_table, packed);
    } else if (m_matching.dither == Dither::None || m_matching.strength == 0) {
        const Transparency& rule = m_table.Rule();
        for (std::size_t x = 0; x < m_width; ++x)
            m_indexes[x] = static_cast<std::uint8_t>(
                rule.IsTransparent(pixels[x]) ? rule.index : CachedOklabIndex(pixels[x]));
        Pack(packed);
    } else if (m_matching.dither == Dither::Ordered) {
        OrderedRow(pixels);
        Pack(packed);
    } else {
        // The constructor made m_diffusion for a strength above 0, which the 0..100 range and the
        // branches before this one ensure here.
        m_diffusion->Row(pixels, m_indexes.data());
        Pack(packed);
    }
    ++m_row;
}

}  // namespace tiles
