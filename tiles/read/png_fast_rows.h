// PNG rows read by a reader of our own in the common case: 8-bit grey, grey and alpha, RGB,
// RGBA or palette, not interlaced. The IDAT data is inflated with ISA-L a window at a time
// and unfiltered here; rows come out exactly as the libspng reader gives them, and every fault
// is refused in the same words. Internal to the loader: png_rows.cpp reads the head of the
// file (signature, IHDR, PLTE, tRNS, with libspng's checks) and hands the rest over here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tiles/color.h"
#include "tiles/picture_source.h"
#include "tiles/read/picture_input.h"

namespace tiles::detail {

// The colour types that the reader takes, as IHDR gives them.
enum class PngColorType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// What the head of the file says, read and checked before the first IDAT's data.
struct PngStart {
    std::uint32_t width = 0;   // at least 1, within the limits
    std::uint32_t height = 0;  // at least 1, within the limits
    PngColorType colorType = PngColorType::Rgba;
    // Palette pictures: the entries with the alpha of tRNS (255 past its end).
    std::vector<Rgba> palette;
    // Grey and RGB pictures with tRNS: the colour that is transparent, as 8-bit samples.
    bool hasKey = false;
    std::uint8_t key[3] = {};
    // The first IDAT's data length; the input stands at the first byte of that data.
    std::uint32_t firstIdatLength = 0;
    // Judges the chunks after the image data up to IEND as the libspng reader does, from the
    // first of them, whose 8-byte header has been taken from the input; throws LoadError.
    std::function<void(PictureInput& input, const std::uint8_t* header)> readTail;
};

// True when this build has the reader (ISA-L was found); otherwise every PNG goes to libspng.
bool HaveFastPngRows();

// True for a picture that the reader takes: 8-bit, not interlaced, one of the colour types
// above. Says nothing of the rest of the file.
bool FastPngRowsTake(std::uint8_t bitDepth, std::uint8_t colorType, std::uint8_t interlace);

// The rows of a picture whose head has been read, from the first IDAT's data on. Allocates a
// few rows and a 32 KiB inflate window beyond what the caller's memory check covered. Rows
// that ReadRows gives are checked as they come; the last one is followed by a walk to IEND, so
// that a damaged tail is refused as a damaged head is. The first deflate block's header is
// judged by zlib's rules, as libspng judges it (a Huffman code that leaves bit patterns unused is
// refused); the headers of later blocks by ISA-L's, which refuse only codes that overfill.
// Throws LoadError.
std::unique_ptr<PictureSource> OpenFastPngRows(std::unique_ptr<PictureInput> input, PngStart start);

}  // namespace tiles::detail
