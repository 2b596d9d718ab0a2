/*
 * Turns a picture into 16 × 16 tiles of four colours and back, pixel by pixel. QuantizeToPalette
 * fills a preview with palette colours only; EncodeTiles then recovers each pixel's index by
 * comparing colours, so it needs the same palette. A tile row yields one listing line and four
 * data bytes. DecodeTileData reads those bytes back and needs the same tile counts and raster
 * order to put each pixel where it came from.
 */
#include "reference.h"

namespace reference {

using tiles::Color;

void QuantizeToPalette(const tiles::Image& source, const tiles::Palette& palette, int xTiles,
                       int yTiles, tiles::Image& preview) {
    preview = tiles::Image(16 * xTiles, 16 * yTiles);
    const int lastColumn = source.Width() - 1;
    const int lastRow = source.Height() - 1;
    int r[4], g[4], b[4];
    for (int k = 0; k < 4; ++k) {
        r[k] = tiles::BitsOf(palette[k]) & 0xFF;
        g[k] = (tiles::BitsOf(palette[k]) >> 8) & 0xFF;
        b[k] = tiles::BitsOf(palette[k]) >> 16;
    }
    for (int y = 0; y <= 16 * yTiles - 1; ++y) {
        for (int x = 0; x <= 16 * xTiles - 1; ++x) {
            // The grid sets the size, not the source: a larger source is cropped, a smaller one
            // padded with entry 0.
            if (x > lastColumn || y > lastRow) {
                preview.SetPixel(x, y, palette[0]);
                continue;
            }
            const std::uint32_t p = tiles::BitsOf(source.Pixel(x, y));
            const int pr = p & 0xFF, pg = (p >> 8) & 0xFF, pb = p >> 16;
            int d[4];
            for (int k = 0; k < 4; ++k)
                d[k] = (b[k] - pb) * (b[k] - pb) + (g[k] - pg) * (g[k] - pg) +
                       (r[k] - pr) * (r[k] - pr);
            Color c;
            // Ties go to the lower index, except that entry 0 must be strictly nearer than entry
            // 3: distances 5, 9, 9, 5 give entry 3.
            if (d[0] <= d[1] && d[0] <= d[2] && d[0] < d[3])
                c = palette[0];
            else if (d[1] <= d[2] && d[1] <= d[3])
                c = palette[1];
            else if (d[2] <= d[3])
                c = palette[2];
            else
                c = palette[3];
            preview.SetPixel(x, y, c);
        }
    }
}

namespace {

// The first match wins, so when entries 0 and 3 are equal, a pixel quantised to entry 3 is encoded
// as 0.
int Index(Color c, const tiles::Palette& palette) {
    if (c == palette[0]) return 0;
    if (c == palette[1]) return 1;
    if (c == palette[2]) return 2;
    return 3;
}

}  // namespace

int PackedIndex(Color pixel, const tiles::Palette& palette) {
    tiles::Image source(1, 1), preview;
    source.SetPixel(0, 0, pixel);
    QuantizeToPalette(source, palette, 1, 1, preview);
    return Index(preview.Pixel(0, 0), palette);
}

namespace {

void EncodeTile(const tiles::Image& preview, const tiles::Palette& palette, int tileX, int tileY,
                std::string& listing, std::string& data) {
    for (int r = 0; r < 16; ++r) {
        listing += "     LONG %%";
        // Pixel 15 comes first, so the digits read as a base-4 number with pixel 0 lowest.
        for (int p = 15; p >= 0; --p) {
            listing += static_cast<char>(
                '0' + Index(preview.Pixel(16 * tileX + p, 16 * tileY + r), palette));
            if (p == 12 || p == 8 || p == 4) listing += "_";
        }
        listing += "\r\n";
        std::uint8_t accumulator = 0;
        int multiplier = 1;
        // The first pixel of each four takes the low two bits: indexes 0, 1, 2, 3 give 0 + 4 + 32
        // + 192 = 0xE4. Four 3s make 255, so the byte cannot overflow.
        for (int p = 0; p < 16; ++p) {
            accumulator += static_cast<std::uint8_t>(
                Index(preview.Pixel(16 * tileX + p, 16 * tileY + r), palette) * multiplier);
            multiplier *= 4;
            if (p == 3 || p == 7 || p == 11) {
                data += static_cast<char>(accumulator);
                accumulator = 0;
                multiplier = 1;
            }
        }
        data += static_cast<char>(accumulator);
    }
}

}  // namespace

// Appends to both strings without clearing them.
void EncodeTiles(const tiles::Image& preview, const tiles::Palette& palette, int xTiles, int yTiles,
                 tiles::RasterOrder order, std::string& listing, std::string& data) {
    if (order == tiles::RasterOrder::YThenX) {
        for (int tileX = 0; tileX < xTiles; ++tileX)
            for (int tileY = 0; tileY < yTiles; ++tileY)
                EncodeTile(preview, palette, tileX, tileY, listing, data);
    } else {
        for (int tileY = 0; tileY < yTiles; ++tileY)
            for (int tileX = 0; tileX < xTiles; ++tileX)
                EncodeTile(preview, palette, tileX, tileY, listing, data);
    }
}

void DecodeTileData(std::span<const std::uint8_t> source, int xTiles, int yTiles,
                    tiles::RasterOrder order, const tiles::Palette& palette, tiles::Image& image) {
    int x = 0, y = 0, tileX = 0, tileY = 0;
    for (std::uint8_t c : source) {
        for (int i = 0; i < 4; ++i) {
            const int index = c & 3;
            // Brings the next pixel's two bits down to the bottom.
            c = static_cast<std::uint8_t>((c >> 2) | (c << 6));
            image.SetPixel(16 * tileX + x, 16 * tileY + y, palette[index]);
            ++x;
        }
        // Each byte adds four pixels, so x lands on exactly 16 and one test per byte is enough.
        if (x > 15) {
            x = 0;
            ++y;
        }
        // Only the count along the faster axis is needed to wrap; the slower one just grows.
        if (order == tiles::RasterOrder::XThenY) {
            if (y > 15) {
                y = 0;
                ++tileX;
            }
            if (tileX >= xTiles) {
                tileX = 0;
                ++tileY;
            }
        } else {
            if (y > 15) {
                y = 0;
                ++tileY;
            }
            if (tileY >= yTiles) {
                tileY = 0;
                ++tileX;
            }
        }
    }
}

}  // namespace reference
