// The per-format decoders behind OpenPicture. Internal to the loader: nothing outside
// open_picture.cpp and the decoder sources includes this header.
//
// PNG, JPEG and uncompressed 24- and 32-bit BMP are row sources that read their input as rows
// are asked for. The other formats' decoders receive the whole file, already recognised as its
// format, and either return a WholePicture with both sides at least 1 or throw LoadError
// naming `name`. Every one passes the size that its header promises to CheckPictureSize (the row
// sources through CheckDeclaredSize) before it allocates pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tiles/limits.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/picture_input.h"

namespace tiles::detail {

// The one size gate: throws LoadError Corrupt for a side below 1, TooLarge (with the size and
// the limit in its detail) for a size over the limit, and returns otherwise.
void CheckPictureSize(std::int64_t width, std::int64_t height, const std::string& name,
                      const Limits& limits);

// While limits.checkPlausible holds, refuses as Corrupt a size over PlausiblePixels(fileBytes),
// naming the option that accepts it.
void CheckPlausible(std::int64_t width, std::int64_t height, std::uint64_t fileBytes,
                    const std::string& name, const Limits& limits);

// CheckPictureSize, then CheckPlausible. A stream of unknown length (standard input, a pipe) is
// read ahead, into the input's own buffer, until it has given as many bytes as the size needs
// or has ended: a few KiB (2^28 pixels need 16 KiB), where decoding the size could take GiB.
void CheckDeclaredSize(std::int64_t width, std::int64_t height, PictureInput& input,
                       const Limits& limits);

// Throws LoadError TooLarge when decoding needs more than limits.memoryBudget bytes.
void CheckMemoryBudget(std::uint64_t bytes, const std::string& name, const Limits& limits);

// A picture decoded whole: width × height pixels, rows top to bottom, each with its alpha
// (255 where the file stores none or, as whole_decoding.h says per format, none that counts).
struct WholePicture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
};

// A source over a picture decoded whole, pixels and alpha as the decoder gave them.
std::unique_ptr<PictureSource> WholeFromPicture(const std::string& name, WholePicture picture,
                                                std::vector<Rgba> palette);

// Row sources for the formats decoded as they are read. Each reads the header, checks the
// size with CheckDeclaredSize, and decodes rows as ReadRows asks for them.
// PNG: our own row reader where it takes the picture (see png_fast_rows.h) and the picture is
// large enough to repay loading ISA-L, else libspng. PngReader::Own takes our reader whatever
// the size and PngReader::Libspng reads every picture with libspng, for comparing the two.
enum class PngReader { Fastest, Own, Libspng };
std::unique_ptr<PictureSource> OpenPng(std::unique_ptr<PictureInput> input, const Limits& limits,
                                       PngReader reader = PngReader::Fastest);
std::unique_ptr<PictureSource> OpenJpeg(std::unique_ptr<PictureInput> input, const Limits& limits);
// An uncompressed 24- or 32-bit BMP, rows read where they lie; nullptr, with nothing consumed,
// for any other layout, which DecodeBmp reads whole.
std::unique_ptr<PictureSource> OpenBmp(std::unique_ptr<PictureInput>& input, const Limits& limits);

// BMP, GIF and TGA put an indexed picture's palette, in stored order, in *storedPalette when
// it is given (left empty for a picture that is not indexed). See whole_decoding.h for the
// policy of the formats read whole.

// BMP; starts with "BM". Every layout is read whole; every pixel is opaque.
WholePicture DecodeBmp(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette = nullptr);

// GIF, first frame only; starts with "GIF87a" or "GIF89a". The palette is the colour table the
// frame uses, the transparent index with alpha 0; pixels of that index keep its colour with
// alpha 0, every other pixel is opaque.
WholePicture DecodeGif(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette = nullptr);

// Binary PNM (P5, P6); starts with "P1" to "P6". The text and 1-bit variants are refused as
// Unsupported. Every pixel is opaque.
WholePicture DecodePnm(Bytes bytes, const std::string& name, const Limits& limits);

// TGA has no signature: true when the 18-byte header describes a picture that we could read.
bool LooksLikeTga(Bytes bytes);

// TGA, for bytes that LooksLikeTga accepted. The palette is the colour map, with the alpha of
// 32-bit entries; pixels take their entry's alpha. A true-colour picture keeps the alpha of
// its pixels where the file says that it counts (see tga_whole.cpp), else it is opaque.
WholePicture DecodeTga(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette = nullptr);

}  // namespace tiles::detail
