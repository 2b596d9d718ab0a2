// Where packed bytes are read from by position: the engine decodes tile data through this, and
// an open .dat file (read/tile_data_input.h) is one.
#pragma once

#include <cstdint>
#include <span>

namespace tiles {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads exactly out.size() bytes at offset. Throws the source's own error (FileError for a
    // file; Cause::Changed when it ends early).
    virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

}  // namespace tiles
