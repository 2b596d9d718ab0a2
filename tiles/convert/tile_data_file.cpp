#include "tiles/convert/tile_data_file.h"

#include <algorithm>

#include "tiles/grid.h"
#include "tiles/write/output_file.h"
#include "tiles/convert/tile_encoder.h"
#include "tiles/convert/row_kernels.h"

namespace tiles {

void WriteTileDataFile(const std::string& path, std::string_view data) {
    OutputSet outputs;
    outputs.Add(path).Write(data);
    outputs.Commit();
}

void DecodeTileData(std::span<const std::uint8_t> source, int xTiles, int yTiles,
                    RasterOrder order, const Palette& palette, CImage& image) {
    if (xTiles <= 0 || yTiles <= 0) return;
    if (image.GetWidth() != GridPixels(xTiles) || image.GetHeight() != GridPixels(yTiles)) return;

    const bool yThenX = order == RasterOrder::YThenX;
    const std::size_t tiles = static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
    const std::size_t usable = std::min(source.size(), tiles * kTileBytes);

    // Record n is tile n in raster order: 16 tile rows of 4 bytes, pixels from the lowest bit
    // pair upward. A short source ends inside a record: its last bytes still decode.
    for (std::size_t start = 0; start < usable; start += kTileBytes) {
        const std::size_t n = start / kTileBytes;
        const int tileX = static_cast<int>(yThenX ? n / yTiles : n % xTiles);
        const int tileY = static_cast<int>(yThenX ? n % yTiles : n / xTiles);
        const std::size_t bytes = std::min<std::size_t>(kTileBytes, usable - start);
        for (std::size_t row = 0; 4 * row < bytes; ++row) {
            const std::size_t rowBytes = std::min<std::size_t>(4, bytes - 4 * row);
            UnpackRow(source.data() + start + 4 * row, 4 * rowBytes, palette,
                      image.Row(kTileSize * tileY + static_cast<int>(row)) + kTileSize * tileX);
        }
    }
}

}  // namespace tiles
