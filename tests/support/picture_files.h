// Whole pictures of any colours as picture files in memory, for tests and benchmarks.
#pragma once

#include <string>

#include "tiles/image.h"

namespace testing_support {

// The image as a PNG file: indexed, of the smallest bit depth that holds them, when it has at
// most 256 colours, else 8-bit RGB. Throws std::runtime_error for an empty image.
std::string EncodePng(const tiles::Image& image);

// The image as a 24-bit bottom-up BMP file.
std::string EncodeBmp(const tiles::Image& image);

}  // namespace testing_support
