// Inside the kernels: one table of entry points per instruction-set level. The baseline
// versions are the plain loops every other level falls back to for the last pixels of a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiles/kernels/row_kernels.h"

namespace tiles::kernels {

struct KernelSet {
    void (*quantizePack)(const Rgba*, std::size_t, const PaletteTable&, std::uint8_t*);
    void (*quantizePackBgr)(const std::uint8_t*, std::size_t, const PaletteTable&, std::uint8_t*);
    void (*quantizePackBgrx)(const std::uint8_t*, std::size_t, const PaletteTable&, std::uint8_t*);
    void (*formatListing)(const std::uint8_t*, std::size_t, char*);
    void (*unpack)(const std::uint8_t*, std::size_t, const Palette&, Color*);
    void (*expandRgb)(const std::uint8_t*, std::size_t, Rgba*);
    void (*expandBgr)(const std::uint8_t*, std::size_t, Rgba*);
    void (*expandBgrx)(const std::uint8_t*, std::size_t, Rgba*);
};

void QuantizePackBaseline(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                          std::uint8_t* packed);
void QuantizePackBgrBaseline(const std::uint8_t* bgr, std::size_t count, const PaletteTable& table,
                             std::uint8_t* packed);
void QuantizePackBgrxBaseline(const std::uint8_t* bgrx, std::size_t count,
                              const PaletteTable& table, std::uint8_t* packed);
void FormatListingBaseline(const std::uint8_t* packed, std::size_t longs, char* out);
void UnpackBaseline(const std::uint8_t* packed, std::size_t count, const Palette& palette,
                    Color* out);
void ExpandRgbBaseline(const std::uint8_t* rgb, std::size_t count, Rgba* out);
void ExpandBgrBaseline(const std::uint8_t* bgr, std::size_t count, Rgba* out);
void ExpandBgrxBaseline(const std::uint8_t* bgrx, std::size_t count, Rgba* out);

// The SIMD levels; null where this build has none (not x86-64).
const KernelSet* Avx2Kernels();
const KernelSet* Avx512Kernels();

}  // namespace tiles::kernels
