#include "tiles/kernels/row_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GLIBC__)
// A C header: its inline functions return _Bool, which clang's C++ does not know.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

#include "tiles/kernels/row_kernels_levels.h"

namespace tiles {

namespace kernels {

namespace {

// Packs count indexes produced by index(i), padding a last partial byte with zeros.
template <typename IndexOf>
inline void Pack(std::size_t count, std::uint8_t* packed, IndexOf index) {
    const std::size_t whole = count / 4;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::size_t p = 4 * i;
        packed[i] = static_cast<std::uint8_t>(index(p) | index(p + 1) << 2 | index(p + 2) << 4 |
                                              index(p + 3) << 6);
    }
    if (count % 4 != 0) {
        unsigned byte = 0;
        for (std::size_t p = 4 * whole; p < count; ++p) byte |= unsigned(index(p)) << 2 * (p % 4);
        packed[whole] = static_cast<std::uint8_t>(byte);
    }
}

// "dddd_" for every byte value: the base-4 digits of its four fields, the highest field first.
struct DigitGroups {
    std::array<std::array<char, 8>, 256> group{};
    constexpr DigitGroups() {
        for (int v = 0; v < 256; ++v) {
            for (int f = 0; f < 4; ++f)
                group[v][3 - f] = static_cast<char>('0' + ((v >> 2 * f) & 3));
            group[v][4] = '_';
        }
    }
};
constexpr DigitGroups kDigitGroups;

// The same four digits as the bytes of a 32-bit word in memory order, on little-endian machines.
struct DigitWords {
    std::array<std::uint32_t, 256> word{};
    constexpr DigitWords() {
        for (int v = 0; v < 256; ++v)
            for (int f = 0; f < 4; ++f)
                word[v] |= static_cast<std::uint32_t>('0' + ((v >> 2 * f) & 3)) << 8 * (3 - f);
    }
};
constexpr DigitWords kDigitWords;

constexpr char kLinePrefix[] = "     LONG %%";
static_assert(sizeof kLinePrefix - 1 == 12);

}  // namespace

void QuantizePackBaseline(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                          std::uint8_t* packed) {
    Pack(count, packed, [&](std::size_t p) { return table.IndexOf(pixels[p]); });
}

void QuantizePackBgrBaseline(const std::uint8_t* bgr, std::size_t count, const PaletteTable& table,
                             std::uint8_t* packed) {
    Pack(count, packed, [&](std::size_t p) {
        const std::uint8_t* pixel = bgr + 3 * p;
        return table.IndexOf(MakeRgba(pixel[2], pixel[1], pixel[0]));
    });
}

void QuantizePackBgrxBaseline(const std::uint8_t* bgrx, std::size_t count,
                              const PaletteTable& table, std::uint8_t* packed) {
    Pack(count, packed, [&](std::size_t p) {
        const std::uint8_t* pixel = bgrx + 4 * p;
        return table.IndexOf(MakeRgba(pixel[2], pixel[1], pixel[0]));
    });
}

void FormatListingBaseline(const std::uint8_t* packed, std::size_t longs, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // The line as four 64-bit words and a last byte: few stores, each digit group one load.
        // Pixel 15 first: the long's last byte, its highest field first.
        std::uint64_t w0 = 0, w1 = 0;
        std::memcpy(&w0, kLinePrefix, 8);
        std::memcpy(&w1, kLinePrefix + 8, 4);
        constexpr std::uint64_t underscore = '_', cr = '\r';
        for (std::size_t n = 0; n < longs; ++n, packed += 4, out += kListingLineBytes) {
            const std::uint64_t g3 = kDigitWords.word[packed[3]], g2 = kDigitWords.word[packed[2]];
            const std::uint64_t g1 = kDigitWords.word[packed[1]], g0 = kDigitWords.word[packed[0]];
            const std::uint64_t w2 = underscore | g2 << 8 | underscore << 40 | (g1 & 0xFFFF) << 48;
            const std::uint64_t w3 = g1 >> 16 | underscore << 16 | g0 << 24 | cr << 56;
            const std::uint64_t w1Line = w1 | g3 << 32;
            std::memcpy(out, &w0, 8);
            std::memcpy(out + 8, &w1Line, 8);
            std::memcpy(out + 16, &w2, 8);
            std::memcpy(out + 24, &w3, 8);
            out[32] = '\n';
        }
    } else {
        for (std::size_t n = 0; n < longs; ++n, packed += 4, out += kListingLineBytes) {
            std::memcpy(out, kLinePrefix, 12);
            std::memcpy(out + 12, kDigitGroups.group[packed[3]].data(), 5);
            std::memcpy(out + 17, kDigitGroups.group[packed[2]].data(), 5);
            std::memcpy(out + 22, kDigitGroups.group[packed[1]].data(), 5);
            std::memcpy(out + 27, kDigitGroups.group[packed[0]].data(), 4);
            out[31] = '\r';
            out[32] = '\n';
        }
    }
}

void UnpackBaseline(const std::uint8_t* packed, std::size_t count, const Palette& palette,
                    Color* out) {
    const Color colors[4] = {palette[0], palette[1], palette[2], palette[3]};
    for (std::size_t p = 0; p < count; ++p) out[p] = colors[(packed[p / 4] >> 2 * (p % 4)) & 3];
}

void ExpandRgbBaseline(const std::uint8_t* rgb, std::size_t count, Rgba* out) {
    for (std::size_t p = 0; p < count; ++p, rgb += 3)
        out[p] = Rgba{rgb[0]} | Rgba{rgb[1]} << 8 | Rgba{rgb[2]} << 16 | 0xFF000000u;
}

void ExpandBgrBaseline(const std::uint8_t* bgr, std::size_t count, Rgba* out) {
    for (std::size_t p = 0; p < count; ++p, bgr += 3)
        out[p] = Rgba{bgr[2]} | Rgba{bgr[1]} << 8 | Rgba{bgr[0]} << 16 | 0xFF000000u;
}

void ExpandBgrxBaseline(const std::uint8_t* bgrx, std::size_t count, Rgba* out) {
    for (std::size_t p = 0; p < count; ++p, bgrx += 4)
        out[p] = Rgba{bgrx[2]} | Rgba{bgrx[1]} << 8 | Rgba{bgrx[0]} << 16 | 0xFF000000u;
}

}  // namespace kernels

namespace {

constexpr kernels::KernelSet kBaselineKernels = {
    kernels::QuantizePackBaseline,     kernels::QuantizePackBgrBaseline,
    kernels::QuantizePackBgrxBaseline, kernels::FormatListingBaseline,
    kernels::UnpackBaseline,           kernels::ExpandRgbBaseline,
    kernels::ExpandBgrBaseline,        kernels::ExpandBgrxBaseline};

const kernels::KernelSet* KernelsFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return &kBaselineKernels;
        case InstructionSet::Avx2:
            return kernels::Avx2Kernels();
        case InstructionSet::Avx512:
            return kernels::Avx512Kernels();
    }
    return nullptr;
}

InstructionSet BestSupported() {
    for (InstructionSet set : {InstructionSet::Avx512, InstructionSet::Avx2})
        if (IsSupported(set)) return set;
    return InstructionSet::Baseline;
}

// The level in use, chosen on first use; threads may run kernels while a test switches it.
std::atomic<int> g_active{-1};

InstructionSet Active() {
    int level = g_active.load(std::memory_order_relaxed);
    if (level < 0) {
        level = static_cast<int>(BestSupported());
        g_active.store(level, std::memory_order_relaxed);
    }
    return static_cast<InstructionSet>(level);
}

const kernels::KernelSet& Kernels() {
    return *KernelsFor(Active());
}

}  // namespace

const char* InstructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return "baseline";
        case InstructionSet::Avx2:
            return "avx2";
        case InstructionSet::Avx512:
            return "avx512";
    }
    return "?";
}

// Whether the processor has feature and the system saves its registers. With glibc the answer
// is the one the C library found when the program started: probing again costs a trip to the
// hypervisor per question on a virtual machine.
#if defined(__x86_64__) && defined(__GLIBC__)
#define CORVANE_HAS(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#elif defined(__x86_64__) || defined(__i386__)
#define CORVANE_HAS(glibcName, gccName) (__builtin_cpu_init(), __builtin_cpu_supports(gccName))
#endif

bool IsSupported(InstructionSet set) {
    if (KernelsFor(set) == nullptr) return false;
#ifdef CORVANE_HAS
    switch (set) {
        case InstructionSet::Baseline:
            return true;
        case InstructionSet::Avx2:
            return CORVANE_HAS(AVX2, "avx2");
        case InstructionSet::Avx512:
            return CORVANE_HAS(AVX512F, "avx512f") && CORVANE_HAS(AVX512BW, "avx512bw") &&
                   CORVANE_HAS(AVX512VL, "avx512vl") && CORVANE_HAS(AVX512_VNNI, "avx512vnni") &&
                   CORVANE_HAS(AVX512_VBMI, "avx512vbmi");
    }
    return false;
#else
    return set == InstructionSet::Baseline;
#endif
}

InstructionSet ActiveInstructionSet() {
    return Active();
}

bool UseInstructionSet(InstructionSet set) {
    if (!IsSupported(set)) return false;
    g_active.store(static_cast<int>(set), std::memory_order_relaxed);
    return true;
}

void CountAlpha(const Rgba* pixels, std::size_t count, std::uint64_t& clear,
                std::uint64_t& partly) {
    // Plain counts that the vectoriser turns into a few instructions a vector: 32-bit counters,
    // as wide as the pixels, so that a vector of pixels adds to a vector of counters (64-bit ones
    // would take a widening step for every vector), over blocks too short to overflow them.
    constexpr std::size_t kBlock = std::size_t{1} << 30;
    for (std::size_t at = 0; at < count; at += kBlock) {
        const std::size_t n = std::min(kBlock, count - at);
        const Rgba* block = pixels + at;
        std::uint32_t zero = 0, opaque = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t alpha = block[i] >> 24;
            zero += alpha == 0;
            opaque += alpha == 255;
        }
        clear += zero;
        partly += n - zero - opaque;
    }
}

void QuantizePackRow(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                     std::uint8_t* packed) {
    // The SIMD levels do the table's arithmetic on the colours alone; where alpha decides too,
    // every pixel goes through the table itself.
    if (table.HasTransparency())
        kernels::QuantizePackBaseline(pixels, count, table, packed);
    else
        Kernels().quantizePack(pixels, count, table, packed);
}

void QuantizePackRow(const std::uint8_t* pixels, PixelLayout layout, std::size_t count,
                     const PaletteTable& table, std::uint8_t* packed) {
    switch (layout) {
        case PixelLayout::Rgba:
            QuantizePackRow(reinterpret_cast<const Rgba*>(pixels), count, table, packed);
            return;
        case PixelLayout::Bgr:
            (table.HasTransparency() ? kernels::QuantizePackBgrBaseline
                                     : Kernels().quantizePackBgr)(pixels, count, table, packed);
            return;
        case PixelLayout::Bgrx:
            (table.HasTransparency() ? kernels::QuantizePackBgrxBaseline
                                     : Kernels().quantizePackBgrx)(pixels, count, table, packed);
            return;
    }
}

void ExpandRgbRow(const std::uint8_t* rgb, std::size_t count, Rgba* out) {
    Kernels().expandRgb(rgb, count, out);
}

void ExpandBgrRow(const std::uint8_t* bgr, std::size_t count, Rgba* out) {
    Kernels().expandBgr(bgr, count, out);
}

void ExpandBgrxRow(const std::uint8_t* bgrx, std::size_t count, Rgba* out) {
    Kernels().expandBgrx(bgrx, count, out);
}

void FormatListing(const std::uint8_t* packed, std::size_t longs, char* out) {
    Kernels().formatListing(packed, longs, out);
}

void UnpackRow(const std::uint8_t* packed, std::size_t count, const Palette& palette, Color* out) {
    Kernels().unpack(packed, count, palette, out);
}

}  // namespace tiles
