// Whole-file reading, and writing a whole file as one output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tiles {

// Reads the whole file. Throws FileError. maxBytes guards against reading a huge file that
// could never be valid input; a larger file throws FileError with EFBIG.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path,
                                        std::uint64_t maxBytes = UINT64_MAX);

// Size of the file in bytes, without reading it. Throws FileError.
std::uint64_t FileSizeOf(const std::string& path);

// Writes data as the one output of a run (see OutputSet): a regular file is replaced whole or
// left as it was; "-", pipes and devices are written through. Throws FileError.
void ReplaceFileContents(const std::string& path, std::string_view data);

}  // namespace tiles
