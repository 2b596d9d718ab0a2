/*
 * Writes tile data to a file and unpacks 2-bit tile data, four pixels to a byte, into an image the
 * caller has already sized.
 */
#include "tiles/tile_data_file.h"

#include <algorithm>

#include "tiles/file_io.h"

namespace tiles {

void WriteTileDataFile(const std::string& path, std::string_view data) {
    ReplaceFileContents(path, data);
}

void DecodeTileData(std::span<const std::uint8_t> source, int xTiles, int yTiles, int rasterOrder,
                    const Palette& palette, CImage& image) {
    if (xTiles <= 0 || yTiles <= 0) return;
    // Compared in 64 bits so that a large tile count cannot overflow int; the pixel offsets below
    // rely on this match.
    if (std::int64_t{image.GetWidth()} != std::int64_t{kTileSize} * xTiles ||
        std::int64_t{image.GetHeight()} != std::int64_t{kTileSize} * yTiles)
        return;

    const bool yThenX = rasterOrder != 0;
    const std::size_t tiles = static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
    // Surplus bytes are ignored; a short source leaves the remaining pixels as they were.
    const std::size_t usable = std::min(source.size(), tiles * 64);

    // Byte i lies in tile record i / 64, tile row (i % 64) / 4, and holds pixels 4·(i % 4) to
    // 4·(i % 4) + 3 of that row from its lowest bit pair upward.
    for (std::size_t i = 0; i < usable; ++i) {
        const std::size_t n = i / 64;
        // With 3 by 2 tiles, record 3 is tile (1, 1) if yThenX, else (0, 1).
        const int tileX = static_cast<int>(yThenX ? n / yTiles : n % xTiles);
        const int tileY = static_cast<int>(yThenX ? n % yTiles : n / xTiles);
        const int row = static_cast<int>(i % 64) / 4;
        COLORREF* out = image.Row(kTileSize * tileY + row) + kTileSize * tileX + 4 * (i % 4);
        const std::uint8_t c = source[i];
        // Byte 0xE4 gives entries 0, 1, 2, 3 from left to right; the mask clears the top byte.
        out[0] = palette[c & 3] & 0x00FFFFFF;
        out[1] = palette[(c >> 2) & 3] & 0x00FFFFFF;
        out[2] = palette[(c >> 4) & 3] & 0x00FFFFFF;
        out[3] = palette[c >> 6] & 0x00FFFFFF;
    }
}

}  // namespace tiles
