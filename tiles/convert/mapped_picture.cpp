/*
 * Rebuilds a picture from distinct tiles and the map that places them. The check of the map stands
 * apart from the drawing, which indexes tiles and map without looking, so a caller runs the check
 * first. Drawing holds a single row of tiles at a time and hands it to the sink from top to
 * bottom.
 */
#include "tiles/convert/mapped_picture.h"

#include <vector>

#include "tiles/convert/unique_tiles.h"
#include "tiles/tile_layout.h"

namespace tiles {

std::optional<std::size_t> FirstEntryOutside(std::span<const std::uint16_t> map,
                                             std::uint64_t tiles, std::uint32_t base) {
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::uint32_t number = map[i] & kMapTileMask;
        // With base 16 and 4 tiles, numbers 16 to 19 pass. A number below base is caught before
        // the unsigned subtraction, which would wrap.
        if (number < base || number - base >= tiles) return i;
    }
    return std::nullopt;
}

void DrawMappedPicture(std::span<const std::uint8_t> tiles, std::span<const std::uint16_t> map,
                       std::uint32_t base, const Grid& grid, PictureSink& picture) {
    const auto xTiles = static_cast<std::size_t>(grid.xTiles);
    const std::size_t rowBytes = kTileRowBytes * xTiles;
    // Reused for each row of tiles without clearing, since all xTiles cells are written again.
    std::vector<std::uint8_t> band(kTileSize * rowBytes);
    std::uint8_t record[kTileBytes];
    for (int tileY = 0; tileY < grid.yTiles; ++tileY) {
        for (std::size_t t = 0; t < xTiles; ++t) {
            const std::uint16_t entry =
                map[static_cast<std::size_t>(TileNumber(grid, static_cast<int>(t), tileY))];
            const std::size_t tile = (entry & kMapTileMask) - base;
            MirrorRecord(tiles.data() + tile * kTileBytes,
                         static_cast<std::uint16_t>(entry & (kMapMirrorX | kMapMirrorY)), record);
            RecordToBand(record, rowBytes, t, band.data());
        }
        picture.WriteRows(band.data(), rowBytes, kTileSize);
    }
    picture.Finish();
}

}  // namespace tiles
