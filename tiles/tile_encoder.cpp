#include "tiles/tile_encoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "tiles/grid.h"
#include "tiles/tile_packer.h"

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
    preview.Destroy();
    if (xTiles <= 0 || yTiles <= 0) return false;
    const std::int64_t width = GridPixels(xTiles);
    const std::int64_t height = GridPixels(yTiles);
    if (width > INT_MAX || height > INT_MAX) return false;
    if (!preview.Create(static_cast<int>(width), static_cast<int>(height), 32, 0, limits))
        return false;
    const Grid grid{xTiles, yTiles, order};

    const std::size_t tiles = static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
    const std::size_t dataStart = data.size();
    data.resize(dataStart + tiles * kTileBytes);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data()) + dataStart;

    // Each grid row is quantised and packed once; the preview row is unpacked from the packed
    // bytes and each long of the packed row lands in its tile's record. Past the source's right
    // and bottom edges the packed row holds 0, Color #1, the padding colour.
    const PaletteTable table(palette);
    const int gridWidth = preview.GetWidth();
    const int inside = std::clamp(source.GetWidth(), 0, gridWidth);
    const int sourceHeight = source.GetHeight();
    const COLORREF padding = palette[0] & 0x00FFFFFF;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(xTiles) * 4, 0);
    bool packedIsPadding = true;
    for (int y = 0; y < preview.GetHeight(); ++y) {
        COLORREF* out = preview.Row(y);
        const int filled = y < sourceHeight ? inside : 0;
        if (filled > 0) {
            QuantizePackRow(source.Row(y), static_cast<std::size_t>(filled), table, packed.data());
            UnpackRow(packed.data(), static_cast<std::size_t>(filled), palette, out);
            packedIsPadding = false;
        } else if (!packedIsPadding) {
            std::fill(packed.begin(), packed.end(), std::uint8_t{0});
            packedIsPadding = true;
        }
        std::fill(out + filled, out + gridWidth, padding);
        const int tileY = y / kTileSize, row = y % kTileSize;
        for (int tileX = 0; tileX < xTiles; ++tileX) {
            const auto n = static_cast<std::size_t>(TileNumber(grid, tileX, tileY));
            std::memcpy(bytes + n * kTileBytes + 4 * row, packed.data() + 4 * tileX, 4);
        }
    }
    return true;
}

}  // namespace tiles
