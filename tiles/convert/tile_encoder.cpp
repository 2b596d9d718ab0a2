#include "tiles/convert/tile_encoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "tiles/grid.h"
#include "tiles/convert/quantizer.h"
#include "tiles/convert/row_kernels.h"

namespace tiles {

namespace {

// X · Y · 16 of two ints needs up to 67 bits with its sign, so it is formed and written in 128.
std::string ProductText(int xTiles, int yTiles) {
    const __int128 product = static_cast<__int128>(xTiles) * yTiles * kTileSize;
    unsigned __int128 magnitude = product < 0 ? -static_cast<unsigned __int128>(product)
                                              : static_cast<unsigned __int128>(product);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return product < 0 ? "-" + digits : digits;
}

}  // namespace

std::string FormatTileSummary(int xTiles, int yTiles) {
    return "Image is " + std::to_string(xTiles) + " horizontal by " + std::to_string(yTiles) +
           " vertical tiles using " + ProductText(xTiles, yTiles) + " longs";
}

void EncodeTile(const COLORREF* const rows[kTileSize], int x0, const Palette& palette,
                char* listing, std::uint8_t* bytes) {
    for (int r = 0; r < kTileSize; ++r)
        PackColorIndexes(rows[r] + x0, kTileSize, palette, bytes + 4 * r);
    FormatListing(bytes, kTileSize, listing);
}

void EncodeTiles(const CImage& preview, const Palette& palette, int xTiles, int yTiles,
                 RasterOrder order, std::string& listing, std::string& data) {
    if (xTiles <= 0 || yTiles <= 0) return;
    // Nothing is read from a preview that does not cover the grid (one that could not be made).
    if (preview.GetWidth() != GridPixels(xTiles) || preview.GetHeight() != GridPixels(yTiles))
        return;
    const Grid grid{xTiles, yTiles, order};

    const std::size_t tiles = static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
    const std::size_t listingStart = listing.size();
    const std::size_t dataStart = data.size();
    listing.resize(listingStart + tiles * kListingTileLength);
    data.resize(dataStart + tiles * kTileBytes);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data()) + dataStart;

    // Each preview row packs into the longs of its tile row side by side; each long lands in its
    // tile's record in raster order. The listing is then formatted from the packed bytes alone.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(xTiles) * 4);
    for (int y = 0; y < preview.GetHeight(); ++y) {
        PackColorIndexes(preview.Row(y), static_cast<std::size_t>(preview.GetWidth()), palette,
                         packed.data());
        const int tileY = y / kTileSize, row = y % kTileSize;
        for (int tileX = 0; tileX < xTiles; ++tileX) {
            const auto n = static_cast<std::size_t>(TileNumber(grid, tileX, tileY));
            std::memcpy(bytes + n * kTileBytes + 4 * row, packed.data() + 4 * tileX, 4);
        }
    }
    FormatListing(bytes, tiles * kTileSize, listing.data() + listingStart);
}

bool PackPicture(const CImage& source, const Palette& palette, int xTiles, int yTiles,
                 RasterOrder order, CImage& preview, std::string& data, const Limits& limits) {
    // The quantiser's pass; each long of a packed grid row lands in its tile's record.
    const Grid grid{xTiles, yTiles, order};
    const std::size_t dataStart = data.size();
    std::uint8_t* bytes = nullptr;
    return QuantizeToPalette(
        source, palette, xTiles, yTiles, preview, limits, [&](int y, const std::uint8_t* packed) {
            if (y == 0) {
                // The grid passed, and the preview was made: now the records.
                const std::size_t tiles =
                    static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
                data.resize(dataStart + tiles * kTileBytes);
                bytes = reinterpret_cast<std::uint8_t*>(data.data()) + dataStart;
            }
            const int tileY = y / kTileSize, row = y % kTileSize;
            for (int tileX = 0; tileX < xTiles; ++tileX) {
                const auto n = static_cast<std::size_t>(TileNumber(grid, tileX, tileY));
                std::memcpy(bytes + n * kTileBytes + 4 * row, packed + 4 * tileX, 4);
            }
        });
}

}  // namespace tiles
