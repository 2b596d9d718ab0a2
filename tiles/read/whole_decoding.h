// What the decoders of the formats read whole (BMP, GIF, PNM, TGA) share: byte reading, the
// gate they pass before allocating, and the words of their refusals. Internal to those
// decoders.
//
// The policy they hold to, format by format:
// - Before anything is allocated, the size the header declares passes CheckWholePicture: both
//   sides at least 1, within the pixel limit, plausible for the length of the file, and the
//   bytes that decoding takes within the memory budget. A refused size allocates nothing.
// - A pixel whose palette index lies beyond the palette is refused as Corrupt ("pixel uses
//   palette entry N of M"), never shown as some other entry or as black. An index that a GIF
//   declares transparent needs no entry: the format stores no colour for it.
// - A run-length packet, literal run or move that reaches beyond the picture is refused as
//   Corrupt ("the pixel data runs off the picture"): encoders never write one.
// - A file that ends before its pixels do is refused as Truncated: no pixel is filled in.
// - Pixels carry alpha only where the format stores it and the file says that it counts: a
//   GIF's transparent index, a TGA's alpha (see tga_whole.cpp). BMP (whose fourth byte of
//   32-bit pixels is unused, as the streamed BMP source also reads it) and PNM are opaque.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiles/read/decoders.h"

namespace tiles::detail {

inline std::uint16_t Le16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Le32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Bytes from `at` to the end of the file; 0 when `at` lies beyond it.
inline std::uint64_t Remaining(Bytes bytes, std::uint64_t at) {
    return at < bytes.size() ? bytes.size() - at : 0;
}

[[noreturn]] void Truncated(const std::string& name, const std::string& detail);

// Refuses index `index` of a palette of `entries` entries as Corrupt.
[[noreturn]] void BeyondPalette(unsigned index, std::uint64_t entries, const std::string& name);

// Refuses a run, literal or move that reaches beyond the picture as Corrupt.
[[noreturn]] void RunsOffThePicture(const std::string& name);

// The gate before a whole picture is allocated: CheckPictureSize, then CheckPlausible for a
// file of bytes.size() bytes, then CheckMemoryBudget for bytesPerPixel (at least 1) bytes a
// pixel, all that decoding holds at its peak with the result, plus the file itself.
void CheckWholePicture(std::int64_t width, std::int64_t height, std::uint64_t bytesPerPixel,
                       Bytes bytes, const std::string& name, const Limits& limits);

// A picture of width × height colour values, made opaque.
WholePicture FromPixels(int width, int height, std::vector<Rgba> pixels);

}  // namespace tiles::detail
