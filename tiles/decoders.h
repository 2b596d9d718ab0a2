// The per-format decoders behind OpenPicture. Internal to the loader: nothing outside
// picture_source.cpp and the decoder sources includes this header.
//
// PNG, JPEG and uncompressed 24- and 32-bit BMP are row sources that read their input as rows
// are asked for. The other formats' decoders receive the whole file, already recognised as its
// format, and either return a picture with both sides at least 1 or throw LoadError naming
// `name`. Every one passes the size that its header promises to CheckPictureSize (the row
// sources through CheckDeclaredSize) before it allocates pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tiles/image.h"
#include "tiles/limits.h"
#include "tiles/picture_input.h"
#include "tiles/picture_source.h"

namespace tiles::detail {

// The one size gate: throws LoadError Corrupt for a side below 1, TooLarge (with the size and
// the limit in its detail) for a size over the limit, and returns otherwise.
void CheckPictureSize(std::int64_t width, std::int64_t height, const std::string& name,
                      const Limits& limits);

// While limits.checkPlausible holds, refuses as Corrupt a size over PlausiblePixels(fileBytes),
// naming the option that accepts it.
void CheckPlausible(std::int64_t width, std::int64_t height, std::uint64_t fileBytes,
                    const std::string& name, const Limits& limits);

// CheckPictureSize, then CheckPlausible when the input's length is known: a stream of unknown
// length is not judged, since any length may follow.
void CheckDeclaredSize(std::int64_t width, std::int64_t height, const PictureInput& input,
                       const Limits& limits);

// Throws LoadError TooLarge when decoding needs more than limits.memoryBudget bytes.
void CheckMemoryBudget(std::uint64_t bytes, const std::string& name, const Limits& limits);

// A source over a picture decoded whole: the surface's pixels, made opaque.
std::unique_ptr<PictureSource> WholeFromImage(const std::string& name, CImage image,
                                              std::vector<Rgba> palette);

// Row sources for the formats decoded as they are read. Each reads the header, checks the
// size with CheckDeclaredSize, and decodes rows as ReadRows asks for them.
std::unique_ptr<PictureSource> OpenPng(std::unique_ptr<PictureInput> input, const Limits& limits);
std::unique_ptr<PictureSource> OpenJpeg(std::unique_ptr<PictureInput> input, const Limits& limits);
// An uncompressed 24- or 32-bit BMP, rows read where they lie; nullptr, with nothing consumed,
// for any other layout, which DecodeBmp reads whole.
std::unique_ptr<PictureSource> OpenBmp(std::unique_ptr<PictureInput>& input, const Limits& limits);

// BMP, GIF and TGA put an indexed picture's palette, in stored order, in *storedPalette when
// it is given (left empty for a picture that is not indexed). See whole_decoding.h for the
// policy of the formats read whole.

// BMP; starts with "BM". Every layout is read whole.
CImage DecodeBmp(Bytes bytes, const std::string& name, const Limits& limits,
                 std::vector<Rgba>* storedPalette = nullptr);

// GIF, first frame only; starts with "GIF87a" or "GIF89a". The palette is the colour table the
// frame uses, the transparent index with alpha 0.
CImage DecodeGif(Bytes bytes, const std::string& name, const Limits& limits,
                 std::vector<Rgba>* storedPalette = nullptr);

// Binary PNM (P5, P6); starts with "P1" to "P6". The text and 1-bit variants are refused as
// Unsupported.
CImage DecodePnm(Bytes bytes, const std::string& name, const Limits& limits);

// TGA has no signature: true when the 18-byte header describes a picture that we could read.
bool LooksLikeTga(Bytes bytes);

// TGA, for bytes that LooksLikeTga accepted. The palette is the colour map, with the alpha of
// 32-bit entries.
CImage DecodeTga(Bytes bytes, const std::string& name, const Limits& limits,
                 std::vector<Rgba>* storedPalette = nullptr);

}  // namespace tiles::detail
