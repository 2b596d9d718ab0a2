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

namespace tiles {

// The palette made ready for quantising: nearest colour by squared RGB distance, lowest index
// wins a tie except that Color #1 loses to Color #4; the index stored is the lowest index
// holding that colour (equal palette colours share one index; colours compare by red, green
// and blue, the top byte ignored).
class PaletteTable {
  public:
    explicit PaletteTable(const Palette& palette);

    // Channels of Color #(k + 1), each 0..255.
    int Red(int k) const { return m_red[k]; }
    int Green(int k) const { return m_green[k]; }
    int Blue(int k) const { return m_blue[k]; }
    // The index stored for a pixel nearest to Color #(k + 1).
    int StoredIndex(int k) const { return m_stored[k]; }

    // The index stored for one pixel (alpha ignored): the rule above, pixel by pixel.
    int IndexOf(Rgba pixel) const;

  private:
    int m_red[4], m_green[4], m_blue[4];
    int m_stored[4];
};

// Quantises count pixels (alpha ignored) and packs the 2-bit indexes four a byte, pixel 0 in
// bits 0-1. Writes (count + 3) / 4 bytes; unused fields of a last partial byte are 0 (Color #1,
// the padding colour).
void QuantizePackRow(const Rgba* pixels, std::size_t count, const PaletteTable& table,
                     std::uint8_t* packed);

// Packs count colour values by exact 32-bit equality (Color #1 gives 0, else #2 gives 1, else #3
// gives 2, anything else 3), with QuantizePackRow's layout and padding.
void PackColorIndexes(const COLORREF* colors, std::size_t count, const Palette& palette,
                      std::uint8_t* packed);

// Characters of one listing line.
constexpr std::size_t kListingLineBytes = 33;

// Listing lines from longs (4 bytes each, least significant first): 33 characters a long,
// "     LONG %%dddd_dddd_dddd_dddd\r\n", the base-4 digit of pixel 15 first. Writes
// 33 · longs characters.
void FormatListing(const std::uint8_t* packed, std::size_t longs, char* out);

// count 2-bit fields (pixel 0 in bits 0-1) to palette colours (0x00BBGGRR, top byte zero).
// Reads (count + 3) / 4 bytes, writes count values.
void UnpackRow(const std::uint8_t* packed, std::size_t count, const Palette& palette,
               COLORREF* out);

// count pixels of three bytes each (red, green, blue) to opaque pixels (alpha 0xFF), as the
// decoders give rows. Reads exactly 3 · count bytes, writes count values.
void ExpandRgbRow(const std::uint8_t* rgb, std::size_t count, Rgba* out);

// The rows of uncompressed 24- and 32-bit BMP files, to opaque pixels (alpha 0xFF).
// ExpandBgrRow: count pixels of three bytes each, blue, green, red; reads exactly 3 · count
// bytes. ExpandBgrxRow: count pixels of four bytes each, blue, green, red and a byte that is
// ignored; reads exactly 4 · count bytes. Both write count values.
void ExpandBgrRow(const std::uint8_t* bgr, std::size_t count, Rgba* out);
void ExpandBgrxRow(const std::uint8_t* bgrx, std::size_t count, Rgba* out);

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
