/*
 * Maps pictures onto a four-colour palette. QuantizeToPalette sizes the preview to the tile grid
 * and runs QuantizeRow on each of its rows; that and NearestPaletteColor share one nearest-colour
 * rule, so both choose alike.
 */
#include "tiles/quantizer.h"

#include <algorithm>
#include <climits>

namespace tiles {

namespace {

// The palette split into channels once, before the first pixel.
struct SplitPalette {
    explicit SplitPalette(const Palette& palette) : colors(palette) {
        for (int k = 0; k < 4; ++k) {
            r[k] = GetRValue(palette[k]);
            g[k] = GetGValue(palette[k]);
            b[k] = GetBValue(palette[k]);
        }
    }
    Palette colors;
    int r[4], g[4], b[4];
};

inline int Distance(const SplitPalette& p, int k, int r, int g, int b) {
    const int db = p.b[k] - b, dg = p.g[k] - g, dr = p.r[k] - r;
    return db * db + dg * dg + dr * dr;  // at most 3 · 255², far inside int
}

// The chain of tests that settles ties: Color #1 only when strictly nearer than Color #4,
// otherwise the lowest index among the nearest.
inline int NearestIndex(const SplitPalette& p, COLORREF pixel) {
    const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
    const int d1 = Distance(p, 0, r, g, b), d2 = Distance(p, 1, r, g, b);
    const int d3 = Distance(p, 2, r, g, b), d4 = Distance(p, 3, r, g, b);
    // Distances 5, 9, 9, 5 give index 3, as the first colour does not beat the fourth; 5, 5, 9, 5
    // give index 1.
    int k = d3 <= d4 ? 2 : 3;
    k = (d2 <= d3 && d2 <= d4) ? 1 : k;
    k = (d1 <= d2 && d1 <= d3 && d1 < d4) ? 0 : k;
    return k;
}

}  // namespace

COLORREF NearestPaletteColor(COLORREF pixel, const Palette& palette) {
    const SplitPalette split(palette);
    return palette[NearestIndex(split, pixel)];
}

void QuantizeRow(const COLORREF* source, int sourceWidth, const Palette& palette, int gridWidth,
                 COLORREF* out) {
    const SplitPalette split(palette);
    // A null source counts as width 0, so the whole row becomes palette[0]. A source 20 wide in a
    // grid of 32 gets 20 matched pixels and 12 of fill; a wider one is cropped.
    const int inside = source ? std::clamp(sourceWidth, 0, gridWidth) : 0;
    for (int x = 0; x < inside; ++x) out[x] = split.colors[NearestIndex(split, source[x])];
    std::fill(out + inside, out + gridWidth, palette[0]);
}

bool QuantizeToPalette(const CImage& source, const Palette& palette, int xTiles, int yTiles,
                       CImage& preview, const Limits& limits) {
    // Cleared before any check, so a refused call leaves no earlier picture behind. For the same
    // reason preview must not be the source object.
    preview.Destroy();
    if (xTiles <= 0 || yTiles <= 0) return false;
    // Multiplied in 64 bits so that the INT_MAX test sees the true size.
    const std::int64_t width = std::int64_t{kTileSize} * xTiles;
    const std::int64_t height = std::int64_t{kTileSize} * yTiles;
    if (width > INT_MAX || height > INT_MAX) return false;
    if (!preview.Create(static_cast<int>(width), static_cast<int>(height), 32, 0, limits))
        return false;

    const int sourceWidth = source.GetWidth();
    const int sourceHeight = source.GetHeight();
    for (int y = 0; y < preview.GetHeight(); ++y) {
        // Rows below the picture pass null and come out as fill.
        const COLORREF* row = y < sourceHeight ? source.Row(y) : nullptr;
        QuantizeRow(row, sourceWidth, palette, preview.GetWidth(), preview.Row(y));
    }
    return true;
}

}  // namespace tiles
