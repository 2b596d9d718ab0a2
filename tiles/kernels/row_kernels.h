// The row kernels of the conversion, packer and unpacker side by side: pixels to packed 2-bit
// colour indexes, packed bytes to listing text, packed bytes back to palette colours, and the
// widening of decoded three- and four-byte pixels.
//
// A packed row holds four pixels a byte, pixel 0 in bits 0-1. A packed image row is exactly
// the tile rows side by side: bytes 4t..4t+3 of packed row y are the long of tile column t,
// tile row y % 16. Every kernel gives the same bytes at every instruction-set level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiles/color.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/tile_layout.h"

namespace tiles {

// Quantises count pixels by the table's rule and packs the 2-bit indexes four a byte, pixel 0 in
// bits 0-1. Writes (count + 3) / 4 bytes; unused fields of a last partial byte are 0 (Color #1,
// the padding colour).
void QuantizePackRow(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                     std::uint8_t* packed);
// The same for count opaque pixels as a picture stores them (see PixelLayout): reads exactly
// BytesPerPixel(layout) · count bytes and gives the bytes their Rgba pixels would.
void QuantizePackRow(const std::uint8_t* pixels, PixelLayout layout, std::size_t count,
                     const PaletteTable& table, std::uint8_t* packed);

// Listing lines from longs (4 bytes each, least significant first): 33 characters a long,
// "     LONG %%dddd_dddd_dddd_dddd\r\n", the base-4 digit of pixel 15 first. Writes
// 33 · longs characters.
void FormatListing(const std::uint8_t* packed, std::size_t longs, char* out);

// count 2-bit fields (pixel 0 in bits 0-1) to palette colours. Reads (count + 3) / 4 bytes,
// writes count values.
void UnpackRow(const std::uint8_t* packed, std::size_t count, const Palette& palette, Color* out);

// count pixels of three bytes each (red, green, blue) to opaque pixels (alpha 0xFF), as the
// decoders give rows. Reads exactly 3 · count bytes, writes count values.
void ExpandRgbRow(const std::uint8_t* rgb, std::size_t count, Rgba* out);

// The rows of uncompressed 24- and 32-bit BMP files, to opaque pixels (alpha 0xFF).
// ExpandBgrRow: count pixels of three bytes each, blue, green, red; reads exactly 3 · count
// bytes. ExpandBgrxRow: count pixels of four bytes each, blue, green, red and a byte that is
// ignored; reads exactly 4 · count bytes. Both write count values.
void ExpandBgrRow(const std::uint8_t* bgr, std::size_t count, Rgba* out);
void ExpandBgrxRow(const std::uint8_t* bgrx, std::size_t count, Rgba* out);

// Counts the pixels of count whose alpha is 0 into clear, and those whose alpha is strictly
// between 0 and 255 into partly.
void CountAlpha(const Rgba* pixels, std::size_t count, std::uint64_t& clear, std::uint64_t& partly);

// Instruction-set levels of the kernels, lowest first. Baseline runs on any x86-64 (or any
// other) processor; Avx2 needs AVX2; Avx512 needs AVX-512 F, BW, VL, VNNI and VBMI.
enum class InstructionSet { Baseline = 0, Avx2 = 1, Avx512 = 2 };

// "baseline", "avx2" or "avx512".
const char* InstructionSetName(InstructionSet set);

// Whether this processor runs the level.
bool IsSupported(InstructionSet set);

// The level the kernels use: the best this processor supports, unless UseInstructionSet chose.
InstructionSet ActiveInstructionSet();

// Makes every kernel use set from now on (for tests and benchmarks, which check and time each
// level on one machine). Returns false, changing nothing, when the processor lacks it.
bool UseInstructionSet(InstructionSet set);

}  // namespace tiles
