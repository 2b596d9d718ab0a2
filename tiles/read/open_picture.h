// Opening pictures to be read a few rows at a time. The format is recognised by the first bytes
// of the content, never the name; the size the header claims is checked against the limits
// before any row is decoded or any pixel memory is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tiles/limits.h"
#include "tiles/picture_source.h"

namespace tiles {

// Opens a picture recognised by its first bytes; "-" is standard input, and pipes and FIFOs
// are read as streams. A folder, a device or a file that starts like no picture is refused
// before the rest is read; so is, while Limits::checkPlausible holds, a header that claims more
// pixels than PlausiblePixels gives for the file's size. Throws LoadError.
std::unique_ptr<PictureSource> OpenPicture(const std::string& path, const Limits& limits);

// The same for bytes in memory (the built-in sample), which must outlive the source; name
// stands in for the path in errors.
std::unique_ptr<PictureSource> OpenPicture(std::span<const std::uint8_t> bytes,
                                           const std::string& name, const Limits& limits);

}  // namespace tiles
