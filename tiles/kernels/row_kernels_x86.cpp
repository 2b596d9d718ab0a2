// The SIMD levels of the kernels, written with intrinsics. Each function carries its own target
// attribute, so this file builds for baseline x86-64 and nothing here runs unless the processor
// has the instructions (the dispatcher checks first).
//
// Why intrinsics and not a portable SIMD library: the work is a few small loops whose speed comes
// from a handful of x86 instructions chosen by hand (VNNI byte dot products, byte permutes, the
// lane layout of the packing), the only targets that matter are x86-64 levels, and each level
// must be forced and checked on one machine, which a table of three entry points does in a few
// lines. A library would add a dependency and its own dispatch for no instruction we lack here.
//
// Quantising exactly with integers. The squared distance of pixel p to colour c is
// |p|² − 2 p·c + |c|². Write p·c = p·(c − 128) + 128 Σp: the terms |p|² and 256 Σp are the same
// for all four colours, so d_j ≤ d_k exactly when G_j ≥ G_k, with G_k = 2 p·(c_k − 128) − |c_k|².
// The weights c − 128 fit signed bytes and the pixel's bytes are unsigned, which is what the
// byte dot-product instructions multiply; without them the channels are widened to 16 bits and
// multiplied by 2c. G stays within ±400000, so 32-bit lanes hold it exactly, and the comparisons
// keep the tie rule as it is (Color #1 only when strictly nearer than Color #4).
#include "tiles/kernels/row_kernels_levels.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start some vectors from an undefined value on purpose and then warn
// about it; nothing here reads such a value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#define CORVANE_AVX2 __attribute__((target("avx2")))
#define CORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx512vbmi")))

namespace tiles::kernels {

namespace {

// ---- AVX2: 32 pixels (four vectors of eight) a step --------------------------------------
//
// Three of the four G_k are enough: with H_k = G_k − G_0 (H_0 = 0) pixel p takes the colour whose
// H is greatest. Each A_k = 4 H_k + code_k is the dot product of the pixel's words (R, B) and
// (G, alpha) with (8 Δr, 8 Δb) and (8 Δg, 0), Δ = c_k − c_0, less 4 (|c_k|² − |c_0|²) − code_k.
// The codes 2, 1, 0 for Colors #2, #3, #4 sit in the two low bits, so the greatest A among them
// is the nearest of the three with the lower index winning a tie, and carries its colour along;
// Color #1 (H = 0, code 3) wins only when every H is at most 0 and H_3 below it, which is one
// more maximum, of A_1, A_2 and A_3 + 3, compared with 3.

struct Avx2Palette {
    __m256i rb[3], g[3], offset[3];  // for Colors #2..#4: the words' weights, 4 Δ|c|² − code
    __m128i stored;                  // byte k: the index stored for colour k
};

// blueFirst: the first word holds blue and the second red, as in a BMP's four-byte pixels.
CORVANE_AVX2 inline Avx2Palette MakeAvx2Palette(const PaletteTable& table, bool blueFirst) {
    Avx2Palette p;
    const int r0 = table.Red(0), g0 = table.Green(0), b0 = table.Blue(0);
    for (int k = 1; k < 4; ++k) {
        const int r = table.Red(k), g = table.Green(k), b = table.Blue(k);
        const int dr = 8 * (r - r0), dg = 8 * (g - g0), db = 8 * (b - b0);  // |8 Δ| ≤ 2040
        p.rb[k - 1] =
            _mm256_set1_epi32(blueFirst ? (db & 0xFFFF) | dr * 65536 : (dr & 0xFFFF) | db * 65536);
        p.g[k - 1] = _mm256_set1_epi32(dg & 0xFFFF);
        const int square = r * r + g * g + b * b, square0 = r0 * r0 + g0 * g0 + b0 * b0;
        p.offset[k - 1] = _mm256_set1_epi32(4 * (square - square0) - (3 - k));
    }
    p.stored = _mm_setr_epi8(
        static_cast<char>(table.StoredIndex(0)), static_cast<char>(table.StoredIndex(1)),
        static_cast<char>(table.StoredIndex(2)), static_cast<char>(table.StoredIndex(3)), 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0);
    return p;
}

// The colour index (0..3, before the stored mapping) of eight pixels, one a 32-bit lane, from
// their words (R, B) and (G, anything): the rule of PaletteTable, ties and all.
CORVANE_AVX2 inline __m256i NearestAvx2(__m256i rb, __m256i ga, const Avx2Palette& p) {
    __m256i a[3];
    for (int k = 0; k < 3; ++k)
        a[k] = _mm256_sub_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(rb, p.rb[k]), _mm256_madd_epi16(ga, p.g[k])),
            p.offset[k]);
    const __m256i second = _mm256_max_epi32(a[0], a[1]);
    const __m256i best = _mm256_max_epi32(second, a[2]);
    // Color #1 loses a tie with Color #4 and wins one with #2 and #3.
    const __m256i rivals = _mm256_max_epi32(second, _mm256_add_epi32(a[2], _mm256_set1_epi32(3)));
    const __m256i notFirst = _mm256_cmpgt_epi32(rivals, _mm256_set1_epi32(2));
    // Index 3 − code, or 0 for Color #1.
    return _mm256_andnot_si256(best, _mm256_and_si256(notFirst, _mm256_set1_epi32(3)));
}

// Packs the indexes of 32 pixels, index[v] holding those of pixels 8v..8v + 7 one a lane, into
// 8 bytes at out, each index replaced by the one stored for it (byte k of stored).
CORVANE_AVX2 inline void StorePackedAvx2(const __m256i index[4], __m256i stored,
                                         std::uint8_t* out) {
    // Packs that saturate keep 0..3 and leave each 128-bit half with runs of four pixels: 0-3,
    // 8-11, 16-19 and 24-27 in the low half, 4-7, 12-15, 20-23 and 28-31 in the high one.
    __m256i z = _mm256_packus_epi16(_mm256_packus_epi32(index[0], index[1]),
                                    _mm256_packus_epi32(index[2], index[3]));
    z = _mm256_shuffle_epi8(stored, z);
    // Four indexes (bytes 0..3 of a lane) to one byte: i0 + 4 i1 + 16 i2 + 64 i3.
    z = _mm256_maddubs_epi16(z, _mm256_set1_epi16(0x0401));
    z = _mm256_madd_epi16(z, _mm256_set1_epi32(0x00100001));
    // Lanes now hold output bytes 0, 2, 4, 6 (low half) and 1, 3, 5, 7 (high half).
    const __m256i low =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    z = _mm256_shuffle_epi8(z, low);
    const __m128i bytes =
        _mm_unpacklo_epi8(_mm256_castsi256_si128(z), _mm256_extracti128_si256(z, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

struct WordPair {
    __m256i rb, ga;
};

// The quantising loop over whole steps of 32 pixels; words(v) gives the (R, B) and (G, ·) words
// of pixels 8v..8v + 7 of the step at first. Returns the pixels done.
template <typename Words>
CORVANE_AVX2 inline std::size_t QuantizeStepsAvx2(std::size_t steps, const PaletteTable& table,
                                                  std::uint8_t* packed, Words words) {
    const Avx2Palette p = MakeAvx2Palette(table, Words::kBlueFirst);
    const __m256i stored = _mm256_broadcastsi128_si256(p.stored);
    for (std::size_t s = 0; s < steps; ++s, packed += 8) {
        __m256i index[4];
        for (int v = 0; v < 4; ++v) {
            const auto [rb, ga] = words(32 * s + 8 * v);
            index[v] = NearestAvx2(rb, ga, p);
        }
        StorePackedAvx2(index, stored, packed);
    }
    return 32 * steps;
}

// Decoded pixels: R, G, B, A in memory order.
struct RgbaWords {
    static constexpr bool kBlueFirst = false;
    const Rgba* pixels;
    CORVANE_AVX2 WordPair operator()(std::size_t at) const {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + at));
        return {_mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)), _mm256_srli_epi16(v, 8)};
    }
};

// A BMP's three-byte pixels, B, G, R: the two halves of a vector take four pixels each, from
// 16-byte loads at 0 and 8, so eight pixels read just their 24 bytes.
struct BgrWords {
    static constexpr bool kBlueFirst = false;
    const std::uint8_t* bgr;
    CORVANE_AVX2 WordPair operator()(std::size_t at) const {
        const std::uint8_t* p = bgr + 3 * at;
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 8),
                                              reinterpret_cast<const __m128i*>(p));
        // Pixels 0-3 start at bytes 0, 3, 6, 9 of the low half, pixels 4-7 at 4, 7, 10, 13 of
        // the high one.
        const __m256i rb =
            _mm256_setr_epi8(2, -1, 0, -1, 5, -1, 3, -1, 8, -1, 6, -1, 11, -1, 9, -1, 6, -1, 4, -1,
                             9, -1, 7, -1, 12, -1, 10, -1, 15, -1, 13, -1);
        const __m256i g =
            _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 5, -1, -1,
                             -1, 8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1);
        return {_mm256_shuffle_epi8(v, rb), _mm256_shuffle_epi8(v, g)};
    }
};

// A BMP's four-byte pixels, B, G, R and a byte that is ignored: Rgba with red and blue swapped.
struct BgrxWords {
    static constexpr bool kBlueFirst = true;
    const std::uint8_t* bgrx;
    CORVANE_AVX2 WordPair operator()(std::size_t at) const {
        return RgbaWords{reinterpret_cast<const Rgba*>(bgrx)}(at);
    }
};

CORVANE_AVX2 void QuantizePackAvx2(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                                   std::uint8_t* packed) {
    const std::size_t done = QuantizeStepsAvx2(count / 32, table, packed, RgbaWords{pixels});
    QuantizePackBaseline(pixels + done, count - done, table, packed + done / 4);
}

CORVANE_AVX2 void QuantizePackBgrAvx2(const std::uint8_t* bgr, std::size_t count,
                                      const PaletteTable& table, std::uint8_t* packed) {
    const std::size_t done = QuantizeStepsAvx2(count / 32, table, packed, BgrWords{bgr});
    QuantizePackBgrBaseline(bgr + 3 * done, count - done, table, packed + done / 4);
}

CORVANE_AVX2 void QuantizePackBgrxAvx2(const std::uint8_t* bgrx, std::size_t count,
                                       const PaletteTable& table, std::uint8_t* packed) {
    const std::size_t done = QuantizeStepsAvx2(count / 32, table, packed, BgrxWords{bgrx});
    QuantizePackBgrxBaseline(bgrx + 4 * done, count - done, table, packed + done / 4);
}

CORVANE_AVX2 void UnpackAvx2(const std::uint8_t* packed, std::size_t count, const Palette& palette,
                             Color* out) {
    // vpermd reads the low three bits of each index: the palette twice over ignores the third.
    const __m256i colors = _mm256_and_si256(
        _mm256_setr_epi32(
            static_cast<int>(BitsOf(palette[0])), static_cast<int>(BitsOf(palette[1])),
            static_cast<int>(BitsOf(palette[2])), static_cast<int>(BitsOf(palette[3])),
            static_cast<int>(BitsOf(palette[0])), static_cast<int>(BitsOf(palette[1])),
            static_cast<int>(BitsOf(palette[2])), static_cast<int>(BitsOf(palette[3]))),
        _mm256_set1_epi32(0x00FFFFFF));
    const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const std::size_t steps = count / 8;
    for (std::size_t s = 0; s < steps; ++s, packed += 2, out += 8) {
        const int two = packed[0] | packed[1] << 8;
        const __m256i index = _mm256_srlv_epi32(_mm256_set1_epi32(two), shifts);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(colors, index));
    }
    UnpackBaseline(packed, count % 8, palette, out);
}

// Eight pixels a step: the two halves of the vector take twelve bytes each, from 16-byte loads
// at 0 and 12, so a step reads 28 bytes; the last pixels go to the plain loop.
CORVANE_AVX2 void ExpandRgbAvx2(const std::uint8_t* rgb, std::size_t count, Rgba* out) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t p = 0;
    for (; p + 10 <= count; p += 8, rgb += 24, out += 8) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(rgb + 12),
                                                  reinterpret_cast<const __m128i*>(rgb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, spread), opaque));
    }
    ExpandRgbBaseline(rgb, count - p, out);
}

// ExpandRgbAvx2 with red and blue swapped in the spread.
CORVANE_AVX2 void ExpandBgrAvx2(const std::uint8_t* bgr, std::size_t count, Rgba* out) {
    const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2,
                                            1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t p = 0;
    for (; p + 10 <= count; p += 8, bgr += 24, out += 8) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bgr + 12),
                                                  reinterpret_cast<const __m128i*>(bgr));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, spread), opaque));
    }
    ExpandBgrBaseline(bgr, count - p, out);
}

// Sixteen pixels (two vectors) a step: red and blue swapped in place, the fourth byte replaced.
CORVANE_AVX2 void ExpandBgrxAvx2(const std::uint8_t* bgrx, std::size_t count, Rgba* out) {
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2,
                                          1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16, bgrx += 64, out += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_or_si256(_mm256_shuffle_epi8(a, swap), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                            _mm256_or_si256(_mm256_shuffle_epi8(b, swap), opaque));
    }
    ExpandBgrxBaseline(bgrx, count - p, out);
}

// ---- AVX-512: 64 pixels (four vectors of sixteen) a step ---------------------------------

struct Avx512Palette {
    __m512i weight[4];     // bytes (r − 128, g − 128, b − 128, 0), signed
    __m512i negSquare[4];  // −|c|²
    __m512i stored[4][4];  // stored index of colour k shifted into byte v, for vector v
};

CORVANE_AVX512 inline Avx512Palette MakeAvx512Palette(const PaletteTable& table) {
    Avx512Palette p;
    for (int k = 0; k < 4; ++k) {
        const int r = table.Red(k), g = table.Green(k), b = table.Blue(k);
        const auto byte = [](int c) { return static_cast<std::uint32_t>(c - 128) & 0xFF; };
        p.weight[k] = _mm512_set1_epi32(static_cast<int>(byte(r) | byte(g) << 8 | byte(b) << 16));
        p.negSquare[k] = _mm512_set1_epi32(-(r * r + g * g + b * b));
        for (int v = 0; v < 4; ++v)
            p.stored[v][k] = _mm512_set1_epi32(table.StoredIndex(k) << 8 * v);
    }
    return p;
}

// Packs 64 indexes, pixel 16v + j in byte v of lane j of y, into 16 bytes at out.
CORVANE_AVX512 inline void StorePackedAvx512(__m512i y, std::uint8_t* out) {
    // Byte q of the result is pixel q: lane q % 16, byte q / 16.
    alignas(64) static constexpr std::uint8_t kOrder[64] = {
        0, 4, 8,  12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,  //
        1, 5, 9,  13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61,  //
        2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62,  //
        3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63};
    // Pixel q = 4m + i must sit in byte i of lane m: position q of kOrder lists it already.
    __m512i z = _mm512_permutexvar_epi8(_mm512_load_si512(kOrder), y);
    z = _mm512_maddubs_epi16(z, _mm512_set1_epi16(0x0401));
    z = _mm512_madd_epi16(z, _mm512_set1_epi32(0x00100001));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(z));
}

CORVANE_AVX512 inline __m512i NearestAvx512(__m512i pixels, const Avx512Palette& p, int v) {
    // Alpha meets a zero weight; G_k = 2 p·(c_k − 128) − |c_k|², the dot product added twice
    // onto −|c_k|² (two fused steps are cheaper than a dot product and two additions).
    __m512i gk[4];
    for (int k = 0; k < 4; ++k) {
        gk[k] = _mm512_dpbusd_epi32(p.negSquare[k], pixels, p.weight[k]);
        gk[k] = _mm512_dpbusd_epi32(gk[k], pixels, p.weight[k]);
    }
    const __mmask16 first = _mm512_mask_cmpgt_epi32_mask(
        _mm512_mask_cmpge_epi32_mask(_mm512_cmpge_epi32_mask(gk[0], gk[1]), gk[0], gk[2]), gk[0],
        gk[3]);
    const __mmask16 second =
        _mm512_mask_cmpge_epi32_mask(_mm512_cmpge_epi32_mask(gk[1], gk[2]), gk[1], gk[3]);
    const __mmask16 third = _mm512_cmpge_epi32_mask(gk[2], gk[3]);
    __m512i index = _mm512_mask_blend_epi32(third, p.stored[v][3], p.stored[v][2]);
    index = _mm512_mask_blend_epi32(second, index, p.stored[v][1]);
    return _mm512_mask_blend_epi32(first, index, p.stored[v][0]);
}

CORVANE_AVX512 void QuantizePackAvx512(const Rgba* pixels, std::size_t count,
                                       const PaletteTable& table, std::uint8_t* packed) {
    const Avx512Palette p = MakeAvx512Palette(table);
    const std::size_t steps = count / 64;
    for (std::size_t s = 0; s < steps; ++s, pixels += 64, packed += 16) {
        __m512i y = NearestAvx512(_mm512_loadu_si512(pixels), p, 0);
        y = _mm512_or_si512(y, NearestAvx512(_mm512_loadu_si512(pixels + 16), p, 1));
        y = _mm512_or_si512(y, NearestAvx512(_mm512_loadu_si512(pixels + 32), p, 2));
        y = _mm512_or_si512(y, NearestAvx512(_mm512_loadu_si512(pixels + 48), p, 3));
        StorePackedAvx512(y, packed);
    }
    QuantizePackBaseline(pixels, count % 64, table, packed);
}

CORVANE_AVX512 void UnpackAvx512(const std::uint8_t* packed, std::size_t count,
                                 const Palette& palette, Color* out) {
    // vpermd reads the low four bits of each index: the palette four times over.
    __m512i colors = _mm512_broadcast_i32x4(
        _mm_setr_epi32(static_cast<int>(BitsOf(palette[0])), static_cast<int>(BitsOf(palette[1])),
                       static_cast<int>(BitsOf(palette[2])), static_cast<int>(BitsOf(palette[3]))));
    colors = _mm512_and_si512(colors, _mm512_set1_epi32(0x00FFFFFF));
    const __m512i shifts =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const std::size_t steps = count / 16;
    for (std::size_t s = 0; s < steps; ++s, packed += 4, out += 16) {
        std::uint32_t four;
        __builtin_memcpy(&four, packed, 4);
        const __m512i index = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<int>(four)), shifts);
        _mm512_storeu_si512(out, _mm512_permutexvar_epi32(index, colors));
    }
    UnpackBaseline(packed, count % 16, palette, out);
}

// One line a long: the long broadcast into every 64-bit lane, each character position picking
// its pixel's bit pair with a byte multishift, masked and merged into the line's fixed text.
CORVANE_AVX512 void FormatListingAvx512(const std::uint8_t* packed, std::size_t longs, char* out) {
    // Bit offset of the field shown at each of the first 32 characters (pixel 15 first).
    alignas(32) static constexpr std::uint8_t kShift[32] = {
        0, 0,  0,  0,  0,  0, 0,  0,  0,  0, 0, 0, 30, 28, 26, 24,
        0, 22, 20, 18, 16, 0, 14, 12, 10, 8, 0, 6, 4,  2,  0,  0};
    alignas(32) static constexpr std::uint8_t kDigit[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 3, 3, 3, 3, 0, 3, 3, 3, 3, 0,
                                                            3, 3, 3, 3, 0, 3, 3, 3, 3, 0};
    static constexpr char kText[33] = "     LONG %%0000_0000_0000_0000\r";
    const __m256i shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(kShift));
    const __m256i digit = _mm256_load_si256(reinterpret_cast<const __m256i*>(kDigit));
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kText));
    for (std::size_t n = 0; n < longs; ++n, packed += 4, out += kListingLineBytes) {
        std::uint32_t value;
        __builtin_memcpy(&value, packed, 4);
        const __m256i fields =
            _mm256_multishift_epi64_epi8(shift, _mm256_set1_epi32(static_cast<int>(value)));
        // (fields & digit) | text: '0' | index is the index's digit.
        const __m256i line = _mm256_ternarylogic_epi32(fields, digit, text, 0xEA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), line);
        out[32] = '\n';
    }
}

// Sixteen pixels a step: 48 bytes by a masked load (nothing read past them), spread by a byte
// permute.
CORVANE_AVX512 void ExpandRgbAvx512(const std::uint8_t* rgb, std::size_t count, Rgba* out) {
    alignas(64) static constexpr std::uint8_t kSpread[64] = {
        0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0,  //
        12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0,  //
        24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,  //
        36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
    const __m512i spread = _mm512_load_si512(kSpread);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __mmask64 first48 = (__mmask64{1} << 48) - 1;
    const __mmask64 colour = 0x7777777777777777ull;  // bytes 0-2 of every lane
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16, rgb += 48, out += 16) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(first48, rgb);
        _mm512_storeu_si512(out, _mm512_mask_permutexvar_epi8(opaque, colour, spread, bytes));
    }
    ExpandRgbBaseline(rgb, count - p, out);
}

// ExpandRgbAvx512 with red and blue swapped in the permute.
CORVANE_AVX512 void ExpandBgrAvx512(const std::uint8_t* bgr, std::size_t count, Rgba* out) {
    alignas(64) static constexpr std::uint8_t kSpread[64] = {
        2,  1,  0,  0, 5,  4,  3,  0, 8,  7,  6,  0, 11, 10, 9,  0,  //
        14, 13, 12, 0, 17, 16, 15, 0, 20, 19, 18, 0, 23, 22, 21, 0,  //
        26, 25, 24, 0, 29, 28, 27, 0, 32, 31, 30, 0, 35, 34, 33, 0,  //
        38, 37, 36, 0, 41, 40, 39, 0, 44, 43, 42, 0, 47, 46, 45, 0};
    const __m512i spread = _mm512_load_si512(kSpread);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __mmask64 first48 = (__mmask64{1} << 48) - 1;
    const __mmask64 colour = 0x7777777777777777ull;  // bytes 0-2 of every lane
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16, bgr += 48, out += 16) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(first48, bgr);
        _mm512_storeu_si512(out, _mm512_mask_permutexvar_epi8(opaque, colour, spread, bytes));
    }
    ExpandBgrBaseline(bgr, count - p, out);
}

// Thirty-two pixels (two vectors) a step: red and blue swapped within each lane, the fourth byte
// replaced; the last pixels by masked loads and stores.
CORVANE_AVX512 void ExpandBgrxAvx512(const std::uint8_t* bgrx, std::size_t count, Rgba* out) {
    const __m512i swap = _mm512_broadcast_i32x4(
        _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1));
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t p = 0;
    for (; p + 32 <= count; p += 32, bgrx += 128, out += 32) {
        const __m512i a = _mm512_loadu_si512(bgrx);
        const __m512i b = _mm512_loadu_si512(bgrx + 64);
        _mm512_storeu_si512(out, _mm512_or_si512(_mm512_shuffle_epi8(a, swap), opaque));
        _mm512_storeu_si512(out + 16, _mm512_or_si512(_mm512_shuffle_epi8(b, swap), opaque));
    }
    while (p < count) {
        const std::size_t n = count - p < 16 ? count - p : 16;
        const auto lanes = static_cast<__mmask16>((1u << n) - 1);
        const __m512i a = _mm512_maskz_loadu_epi32(lanes, bgrx);
        _mm512_mask_storeu_epi32(out, lanes, _mm512_or_si512(_mm512_shuffle_epi8(a, swap), opaque));
        p += n;
        bgrx += 4 * n;
        out += n;
    }
}

constexpr KernelSet kAvx2 = {QuantizePackAvx2,      QuantizePackBgrAvx2, QuantizePackBgrxAvx2,
                             FormatListingBaseline, UnpackAvx2,          ExpandRgbAvx2,
                             ExpandBgrAvx2,         ExpandBgrxAvx2};
// BMP pixels are quantised by the AVX2 loops at this level too.
constexpr KernelSet kAvx512 = {QuantizePackAvx512,  QuantizePackBgrAvx2, QuantizePackBgrxAvx2,
                               FormatListingAvx512, UnpackAvx512,        ExpandRgbAvx512,
                               ExpandBgrAvx512,     ExpandBgrxAvx512};

}  // namespace

const KernelSet* Avx2Kernels() {
    return &kAvx2;
}

const KernelSet* Avx512Kernels() {
    return &kAvx512;
}

}  // namespace tiles::kernels

#else

namespace tiles::kernels {

const KernelSet* Avx2Kernels() {
    return nullptr;
}

const KernelSet* Avx512Kernels() {
    return nullptr;
}

}  // namespace tiles::kernels

#endif
