// The bundled stb_image, for the formats that it decodes for us (PNM and TGA). Internal to
// those decoders.
#pragma once

#include <string>

#include "tiles/read/decoders.h"

namespace tiles::detail {

// Bytes a pixel that DecodeWithStb holds at its peak: stb_image's picture in the stored
// channels (up to 4 bytes) and the surface made from it (4).
inline constexpr std::uint64_t kStbBytesPerPixel = 8;

// Decodes a file whose header the caller has checked (size, length, layout) and that passed
// CheckWholePicture with kStbBytesPerPixel. Every allocation stb_image makes counts against
// limits.memoryBudget, less the file and the surface's 4 bytes a pixel: one over it fails the
// decode as TooLarge instead of allocating. Pixels keep a stored alpha channel (255 where
// there is none); whether it counts is the caller's to judge.
WholePicture DecodeWithStb(Bytes bytes, const std::string& name, const Limits& limits);

}  // namespace tiles::detail
