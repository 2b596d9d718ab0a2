// Reading a picture whole into a surface: a thin reader of the picture's row source (see
// picture_source.h), for the callers that hold the whole picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/errors.h"
#include "tiles/image.h"
#include "tiles/limits.h"

namespace tiles {

// Reads and decodes the picture at path ("-" is standard input) into a 24-bit surface.
// Throws LoadError (Missing, Unreadable, ...).
CImage LoadPicture(const std::string& path, const Limits& limits = {});

// Decodes a picture held in memory; name stands in for the path in errors.
// Pixels come in as stored: alpha is ignored, 16-bit channels keep their high byte, grey and
// palette pictures become 8-bit RGB, and no colour management or rotation is applied.
CImage DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                     const Limits& limits = {});

}  // namespace tiles
