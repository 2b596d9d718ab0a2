// How tile data is laid out, in one place: a tile is 16 × 16 pixels of 2-bit colour indexes,
// kept as 16 longs (one a tile row, four bytes, least significant first, pixel p in bits 2p and
// 2p + 1); the packed data is the tiles' records one after another in the grid's raster order,
// and the listing is one line per long in the same order.
//
// A band is one row of tiles held as 16 packed picture rows: bytes 4t..4t+3 of its row r are
// row r of tile column t. The helpers below move a tile between a band and its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tiles/grid.h"

namespace tiles {

constexpr int kTileSize = 16;                                  // pixels a side
constexpr std::size_t kTileRowBytes = 4;                       // one long: 16 pixels of 2 bits
constexpr std::size_t kTileBytes = kTileRowBytes * kTileSize;  // 64: one tile's record
constexpr std::size_t kListingLineBytes = 33;                  // "     LONG %%dddd_..._dddd\r\n"
constexpr std::size_t kListingTileBytes = kListingLineBytes * kTileSize;  // 528

// A map entry: the tile number in bits 0-13, bit 14 when the tile is drawn mirrored left-right,
// bit 15 when mirrored top-bottom.
constexpr std::uint16_t kMapTileMask = 0x3FFF;
constexpr std::uint16_t kMapMirrorX = 0x4000;
constexpr std::uint16_t kMapMirrorY = 0x8000;
// Tile numbers a map entry holds: 0 to 16383, the base included.
constexpr std::uint32_t kMapTiles = 16384;

// Bytes of packed data for a grid: 64 · xTiles · yTiles, in 64-bit arithmetic so that no grid
// overflows it.
constexpr std::int64_t TileDataBytes(std::int64_t xTiles, std::int64_t yTiles) {
    return std::int64_t{kTileBytes} * xTiles * yTiles;
}

// Pixels covered by count tiles side by side: 16 · count, in 64-bit arithmetic.
constexpr std::int64_t GridPixels(std::int64_t tiles) {
    return std::int64_t{kTileSize} * tiles;
}

// Tile counts for a picture side of the given size: (pixels + 15) / 16.
constexpr int TilesFor(int pixels) {
    return (pixels + kTileSize - 1) / kTileSize;
}

// Record number of tile (tileX, tileY): tileY · xTiles + tileX walked X then Y, tileX · yTiles +
// tileY walked Y then X. Its packed bytes start at 64 times this number, its listing lines at
// 16 times it.
constexpr std::int64_t TileNumber(const Grid& grid, int tileX, int tileY) {
    return grid.order == RasterOrder::YThenX ? std::int64_t{tileX} * grid.yTiles + tileY
                                             : std::int64_t{tileY} * grid.xTiles + tileX;
}

struct TilePosition {
    int tileX = 0, tileY = 0;
};

// Where record n lies in the grid: the inverse of TileNumber.
constexpr TilePosition PositionOf(const Grid& grid, std::int64_t n) {
    return grid.order == RasterOrder::YThenX
               ? TilePosition{static_cast<int>(n / grid.yTiles), static_cast<int>(n % grid.yTiles)}
               : TilePosition{static_cast<int>(n % grid.xTiles), static_cast<int>(n / grid.xTiles)};
}

// Copies tile columns 0..tiles - 1 of a band whose packed rows are rowBytes apart into their
// 64-byte records, that of column t at records + t · recordStride. Row by row, so that the band
// is read in order.
inline void BandToRecords(const std::uint8_t* band, std::size_t rowBytes, std::size_t tiles,
                          std::uint8_t* records, std::size_t recordStride) {
    for (int r = 0; r < kTileSize; ++r) {
        const std::uint8_t* from = band + static_cast<std::size_t>(r) * rowBytes;
        std::uint8_t* to = records + kTileRowBytes * static_cast<std::size_t>(r);
        for (std::size_t t = 0; t < tiles; ++t)
            std::memcpy(to + t * recordStride, from + kTileRowBytes * t, kTileRowBytes);
    }
}

// Copies a 64-byte record into tile column t of a band whose packed rows are rowBytes apart.
inline void RecordToBand(const std::uint8_t* record, std::size_t rowBytes, std::size_t t,
                         std::uint8_t* band) {
    for (int r = 0; r < kTileSize; ++r)
        std::memcpy(band + r * rowBytes + kTileRowBytes * t, record + kTileRowBytes * r,
                    kTileRowBytes);
}

}  // namespace tiles
