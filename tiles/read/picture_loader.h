// Reading a picture whole into an Image, for the callers that show one (the windows): a thin
// reader of the picture's row source (see open_picture.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tiles/errors.h"
#include "tiles/image.h"
#include "tiles/limits.h"

namespace tiles {

// Told how far a load has got: rows of height read, every few rows of a picture that is read as
// it decodes, and once at the end of one decoded whole. Whatever it throws ends the load there
// and reaches the caller (a way to cancel).
using LoadProgress = std::function<void(int rows, int height)>;

// Reads the picture file at path, recognised by its content, at its own size. Only a regular
// file is read (a FIFO would wait for a writer); a file named "-" is that file. Pixels come in as
// stored, alpha dropped. Throws LoadError (Missing, Unreadable, ...; TooLarge when memory runs
// out; Changed when another program wrote the file while it was read).
Image LoadPicture(const std::string& path, const Limits& limits = {},
                  const LoadProgress& progress = {});

// The same for a picture held in memory; name stands in for the path in errors.
Image DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                    const Limits& limits = {});

}  // namespace tiles
