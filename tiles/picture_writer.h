// Writing pictures for the command line's preview and decode outputs.
#pragma once

#include <string>

#include "tiles/image.h"

namespace tiles {

// The image as an 8-bit RGB PNG file, in memory.
std::string EncodePng(const CImage& image);

// The image as a 24-bit bottom-up BMP file, in memory.
std::string EncodeBmp(const CImage& image);

// Writes the image to path as PNG, or as BMP when path ends in ".bmp" (any case), replacing
// the file only once it is complete. Throws FileError.
void SavePicture(const std::string& path, const CImage& image);

}  // namespace tiles
