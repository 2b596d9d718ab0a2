// The .dat tile data file: packed tile bytes and nothing else (no header, no counts, no
// palette). 64 bytes per tile, tiles in raster order, rows top to bottom, four bytes a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tiles/color.h"
#include "tiles/image.h"

namespace tiles {

// 64 · xTiles · yTiles, in 64-bit arithmetic so that no grid overflows it.
constexpr std::int64_t TileDataFileSize(std::int64_t xTiles, std::int64_t yTiles) {
    return 64 * xTiles * yTiles;
}

// Replaces the file at path with exactly data, as the one output of an OutputSet: the old file
// stays as it was unless the whole of data is in place (an existing file keeps its permissions,
// a symbolic link its target). Throws FileError naming the path and the reason.
void WriteTileDataFile(const std::string& path, std::string_view data);

// Decodes packed tile bytes into image, which must be 16·xTiles × 16·yTiles pixels; source
// holds TileDataFileSize(xTiles, yTiles) bytes (callers check the size first; extra bytes are
// ignored, missing ones leave their pixels as they were). Tile records follow the given
// order. Each 2-bit field k becomes palette[k].
void DecodeTileData(std::span<const std::uint8_t> source, int xTiles, int yTiles,
                    RasterOrder order, const Palette& palette, CImage& image);

}  // namespace tiles
