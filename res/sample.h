// The built-in sample picture: 236 × 191 pixels, 24 bits per pixel.
#pragma once

#include <cstdint>
#include <span>

#include "tiles/image.h"

namespace res {

// The sample's PNG file as compiled into the program.
std::span<const std::uint8_t> SamplePictureFile();

// The sample decoded; never fails for the compiled-in bytes.
tiles::Image SamplePicture();

// What error messages call the sample in place of a path.
inline constexpr const char* kSampleName = "<built-in sample>";

}  // namespace res
