// A .dat tile data file opened for reading: packed tile bytes and nothing else (no header, no
// counts, no palette), 64 bytes a tile in the grid's raster order (see tile_layout.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/byte_source.h"

namespace tiles {

// Read by positioned reads; its size is the open file's.
class TileDataInput final : public ByteSource {
  public:
    // Throws FileError naming path (a folder is refused).
    explicit TileDataInput(const std::string& path);
    ~TileDataInput();
    TileDataInput(const TileDataInput&) = delete;
    TileDataInput& operator=(const TileDataInput&) = delete;

    const std::string& Path() const { return m_path; }
    // The size of the file when it was opened; 0 for what is not a regular file.
    std::uint64_t Size() const { return m_size; }
    // Reads exactly out.size() bytes at offset. Throws FileError; Cause::Changed when the file
    // ends early.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}  // namespace tiles
