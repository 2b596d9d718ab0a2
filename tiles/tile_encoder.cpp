#include "tiles/tile_encoder.h"

#include <cstring>

namespace tiles {

namespace {

// The listing's line prefix: appended as text, so both percent signs stay.
constexpr char kLinePrefix[] = "     LONG %%";
static_assert(sizeof kLinePrefix - 1 == 12);

// Encodes one tile row of 16 colour indices: digits pixel 15 first, bytes pixel 0 first.
inline void EncodeRow(const int index[kTileSize], char* line, std::uint8_t* bytes) {
    std::memcpy(line, kLinePrefix, 12);
    char* digit = line + 12;
    for (int p = 15; p >= 0; --p) {
        *digit++ = static_cast<char>('0' + index[p]);
        if (p == 12 || p == 8 || p == 4) *digit++ = '_';
    }
    digit[0] = '\r';
    digit[1] = '\n';
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(index[4 * k] | index[4 * k + 1] << 2 |
                                             index[4 * k + 2] << 4 | index[4 * k + 3] << 6);
    }
}

}  // namespace

std::string FormatTileSummary(int xTiles, int yTiles) {
    const std::int64_t longs = std::int64_t{xTiles} * yTiles * kTileSize;
    return "Image is " + std::to_string(xTiles) + " horizontal by " + std::to_string(yTiles) +
           " vertical tiles using " + std::to_string(longs) + " longs";
}

int ColorIndexOf(COLORREF color, const Palette& palette) {
    if (color == palette[0]) return 0;
    if (color == palette[1]) return 1;
    if (color == palette[2]) return 2;
    return 3;
}

void EncodeTile(const COLORREF* const rows[kTileSize], int x0, const Palette& palette,
                char* listing, std::uint8_t* bytes) {
    int index[kTileSize];
    for (int r = 0; r < kTileSize; ++r) {
        const COLORREF* pixels = rows[r] + x0;
        for (int p = 0; p < kTileSize; ++p) index[p] = ColorIndexOf(pixels[p], palette);
        EncodeRow(index, listing + r * kListingLineLength, bytes + 4 * r);
    }
}

void EncodeTiles(const CImage& preview, const Palette& palette, int xTiles, int yTiles, bool yThenX,
                 std::string& listing, std::string& data) {
    if (xTiles <= 0 || yTiles <= 0) return;
    // Nothing is read from a preview that does not cover the grid (one that could not be made).
    if (std::int64_t{preview.GetWidth()} != std::int64_t{kTileSize} * xTiles ||
        std::int64_t{preview.GetHeight()} != std::int64_t{kTileSize} * yTiles)
        return;

    const std::size_t tiles = static_cast<std::size_t>(xTiles) * static_cast<std::size_t>(yTiles);
    const std::size_t listingStart = listing.size();
    const std::size_t dataStart = data.size();
    listing.resize(listingStart + tiles * kListingTileLength);
    data.resize(dataStart + tiles * kTileBytes);

    // Bands of 16 rows go through in order; each tile lands at its place in raster order.
    const COLORREF* rows[kTileSize];
    for (int tileY = 0; tileY < yTiles; ++tileY) {
        for (int r = 0; r < kTileSize; ++r) rows[r] = preview.Row(kTileSize * tileY + r);
        for (int tileX = 0; tileX < xTiles; ++tileX) {
            const auto n =
                static_cast<std::size_t>(TileNumber(tileX, tileY, xTiles, yTiles, yThenX));
            EncodeTile(rows, kTileSize * tileX, palette,
                       listing.data() + listingStart + n * kListingTileLength,
                       reinterpret_cast<std::uint8_t*>(data.data()) + dataStart + n * kTileBytes);
        }
    }
}

}  // namespace tiles
