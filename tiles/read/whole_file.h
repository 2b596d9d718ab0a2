// Reading a whole file that is small by nature (a palette file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tiles {

// Reads the whole file. Throws FileError. maxBytes guards against reading a huge file that
// could never be valid input; a larger file throws FileError with Cause::TooLarge.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path,
                                        std::uint64_t maxBytes = UINT64_MAX);

// Size of the file in bytes, without reading it. Throws FileError.
std::uint64_t FileSizeOf(const std::string& path);

}  // namespace tiles
