// Pictures to tile data and tile data back to pictures, one band of 16 rows (one row of tiles)
// at a time, so that memory stays the same however tall the picture is.
//
// A band's packed rows are the tile rows side by side: bytes 4t..4t+3 of its packed row r are
// row r of the band's tile column t. Tile n of the grid is bytes 64·n..64·n+63 of the packed
// data and lines 16·n..16·n+15 of the listing, so every tile is written straight to its place:
// walked X then Y the outputs grow from the front; walked Y then X a band's tiles lie one column
// of tiles apart and go to seekable outputs by positioned writes, several bands a write. A pipe
// (standard output) walked Y then X is the one output held whole, 64 bytes a tile for the data
// and 528 for the listing, and written at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/write/output_file.h"
#include "tiles/read/picture_source.h"
#include "tiles/write/picture_writer.h"

namespace tiles {

// Where a conversion's results go; a null output is not made.
struct TileOutputs {
    OutputFile* data = nullptr;              // the packed bytes, 64 a tile
    OutputFile* listing = nullptr;           // the listing, 16 lines of 33 characters a tile
    PackedPictureWriter* preview = nullptr;  // the quantised grid, 16·xTiles × 16·yTiles pixels
    std::string* dataInMemory = nullptr;     // the packed bytes again, whole, for formats made
                                             // from all of them at once
};

struct StreamSettings {
    // Decode the next bands on a second thread while this one is packed and written.
    bool threads = true;
    // Bands gathered for one write; 0 chooses as many as fit a few MiB.
    int bandsPerWrite = 0;
    // Bands of picture rows decoded at once; 0 chooses as many as fit a few hundred KiB.
    int bandsPerRead = 0;
};

// Quantises source over the grid, anchored at its top-left pixel, and writes the outputs, which
// are the same bytes as the whole-picture path gives. Source columns right of the grid and rows
// below it are never read; grid pixels beyond the picture are Color #1. The grid must pass
// CheckGrid. Every buffer is taken before the first row is read, once. Throws LoadError (the
// picture), FileError (an output) or std::bad_alloc (the buffers); the outputs are then
// incomplete and must not be committed.
void StreamTiles(PictureSource& source, const Grid& grid, const Palette& palette,
                 const TileOutputs& outputs, const StreamSettings& settings = {});

// A tile data file opened for reading by positioned reads; its size is the open file's.
class TileDataInput {
  public:
    // Throws FileError naming path.
    explicit TileDataInput(const std::string& path);
    ~TileDataInput();
    TileDataInput(const TileDataInput&) = delete;
    TileDataInput& operator=(const TileDataInput&) = delete;

    std::uint64_t Size() const { return m_size; }
    // Reads exactly out.size() bytes at offset. Throws FileError; one that says "the file changed
    // while it was read" (errno 0) when the file ends early.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

  private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Decodes the packed tile bytes of the grid (input holds 64 bytes a tile) into picture, band by
// band; the picture must be 16·xTiles × 16·yTiles pixels. The grid must pass CheckGrid. Throws
// FileError or std::bad_alloc.
void StreamPicture(const TileDataInput& input, const Grid& grid, PackedPictureWriter& picture,
                   const StreamSettings& settings = {});

}  // namespace tiles
