// Where a picture of palette colours goes as it is made, a few rows at a time, as packed 2-bit
// colour indexes (four pixels a byte, pixel 0 in bits 0-1: the packer's layout). The engine
// writes the preview and decoded tile data through this; a picture file (PNG or BMP) and a
// picture in memory for the windows take it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tiles {

class PictureSink {
  public:
    virtual ~PictureSink() = default;
    // The next count rows, top to bottom; row i starts at packed + i · stride and holds the
    // picture's width in fields. Throws the sink's own error (FileError for a file).
    virtual void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) = 0;
    // Completes the picture once every row is written.
    virtual void Finish() = 0;
};

}  // namespace tiles
