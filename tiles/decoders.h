// The per-format decoders behind DecodePicture. Internal to the loader: nothing outside
// picture_loader.cpp and the decoder sources includes this header.
//
// Every decoder receives the whole file, already recognised as its format, and either returns
// a picture with both sides at least 1 or throws LoadError naming `name`. Each one passes the
// size that its header promises to CheckPictureSize before it allocates pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/image.h"
#include "tiles/limits.h"

namespace tiles::detail {

using Bytes = std::span<const std::uint8_t>;

// The one size gate: throws LoadError Corrupt for a side below 1, TooLarge (with the size and
// the limit in its detail) for a size over the limit, and returns otherwise.
void CheckPictureSize(std::int64_t width, std::int64_t height, const std::string& name,
                      const Limits& limits);

// PNG through libspng; starts with the 8-byte PNG signature.
CImage DecodePng(Bytes bytes, const std::string& name, const Limits& limits);

// JPEG through libjpeg; starts with FF D8 FF.
CImage DecodeJpeg(Bytes bytes, const std::string& name, const Limits& limits);

// BMP; starts with "BM". Every layout is read whole; see whole_decoding.h for the policy.
CImage DecodeBmp(Bytes bytes, const std::string& name, const Limits& limits);

// GIF, first frame only; starts with "GIF87a" or "GIF89a".
CImage DecodeGif(Bytes bytes, const std::string& name, const Limits& limits);

// Binary PNM (P5, P6); starts with "P1" to "P6". The text and 1-bit variants are refused as
// Unsupported.
CImage DecodePnm(Bytes bytes, const std::string& name, const Limits& limits);

// TGA has no signature: true when the 18-byte header describes a picture that we could read.
bool LooksLikeTga(Bytes bytes);

// TGA, for bytes that LooksLikeTga accepted.
CImage DecodeTga(Bytes bytes, const std::string& name, const Limits& limits);

}  // namespace tiles::detail
