/*
 * Lays packed tiles out as a picture and hands it to the sink one row of tiles at a time, so only
 * a single band is buffered. TilesSheetSize fixes the shape first, then each record is copied into
 * its column of the band.
 */
#include "tiles/write/tiles_sheet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tiles/tile_layout.h"

namespace tiles {

SheetSize TilesSheetSize(std::uint64_t count, int columns) {
    const std::uint64_t across = std::min<std::uint64_t>(count, std::uint64_t(columns));
    // Rounds up: 10 tiles at 4 a row take (10 + 3) / 4 = 3 rows.
    return {static_cast<int>(across), static_cast<int>((count + across - 1) / across)};
}

void WriteTilesSheet(std::span<const std::uint8_t> records, int columns, PictureSink& sink) {
    const std::uint64_t count = records.size() / kTileBytes;
    const SheetSize size = TilesSheetSize(count, columns);
    const std::size_t stride = kTileRowBytes * static_cast<std::size_t>(size.xTiles);
    // One row of tiles at a time: row r of tile t is the record's long r.
    std::vector<std::uint8_t> band(stride * kTileSize);
    for (int ty = 0; ty < size.yTiles; ++ty) {
        // The band is reused, so a last row that stops early would otherwise repeat tiles from the
        // row above.
        std::fill(band.begin(), band.end(), 0);
        for (int tx = 0; tx < size.xTiles; ++tx) {
            const std::uint64_t tile = std::uint64_t(ty) * std::uint64_t(size.xTiles) + tx;
            if (tile >= count) break;
            const std::uint8_t* record = records.data() + tile * kTileBytes;
            for (int r = 0; r < kTileSize; ++r)
                std::memcpy(band.data() + stride * r + kTileRowBytes * tx,
                            record + kTileRowBytes * r, kTileRowBytes);
        }
        sink.WriteRows(band.data(), stride, kTileSize);
    }
    sink.Finish();
}

}  // namespace tiles
