// Reading pictures: the format is recognised by the file's content, never its name, and every
// decoder checks the promised size against the limit before it allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/errors.h"
#include "tiles/image.h"
#include "tiles/limits.h"

namespace tiles {

// Reads and decodes the picture at path. Throws LoadError (Missing, Unreadable, ...).
CImage LoadPicture(const std::string& path, const Limits& limits = {});

// Decodes a picture held in memory; name stands in for the path in errors.
// Pixels come in as stored: alpha is ignored, 16-bit channels keep their high byte, grey and
// palette pictures become 8-bit RGB, and no colour management or rotation is applied.
CImage DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                     const Limits& limits = {});

}  // namespace tiles
