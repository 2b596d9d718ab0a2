// Whole pictures of any colours as picture files in memory, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/image.h"

namespace testing_support {

// The image as a PNG file: indexed, of the smallest bit depth that holds them, when it has at
// most 256 colours, else 8-bit RGB. Throws std::runtime_error for an empty image.
std::string EncodePng(const tiles::Image& image);

// The image as an uncompressed BMP file: 24 bits a pixel (rows padded to 32-bit words) or 32
// (the fourth byte filled with `unused`), stored bottom up unless topDown.
std::string EncodeBmp(const tiles::Image& image, int bitCount = 24, bool topDown = false,
                      std::uint8_t unused = 0);

// The engine over a picture in memory, as the windows run it: the packed tile bytes of the
// picture over the grid, and its preview into *preview when given.
std::string PackTiles(const tiles::Image& picture, const tiles::Palette& palette,
                      const tiles::Grid& grid, tiles::Image* preview = nullptr);

}  // namespace testing_support
