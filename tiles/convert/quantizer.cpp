#include "tiles/convert/quantizer.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "tiles/grid.h"
#include "tiles/convert/row_kernels.h"

namespace tiles {

COLORREF NearestPaletteColor(COLORREF pixel, const Palette& palette) {
    return palette[PaletteTable(palette).IndexOf(pixel)];
}

bool QuantizeToPalette(const CImage& source, const Palette& palette, int xTiles, int yTiles,
                       CImage& preview, const Limits& limits,
                       const std::function<void(int y, const std::uint8_t* packed)>& packedRow) {
    preview.Destroy();
    if (xTiles <= 0 || yTiles <= 0) return false;
    const std::int64_t width = GridPixels(xTiles);
    const std::int64_t height = GridPixels(yTiles);
    if (width > INT_MAX || height > INT_MAX) return false;
    if (!preview.Create(static_cast<int>(width), static_cast<int>(height), 32, 0, limits))
        return false;

    // Each row goes through the packer and back: the preview holds exactly the colours of the
    // indexes the packed data will hold (an index's colour is the lowest palette entry equal to
    // the nearest colour, which is that colour). Past the source's right and bottom edges the
    // packed row holds 0, Color #1, the padding colour.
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
        if (packedRow) packedRow(y, packed.data());
    }
    return true;
}

}  // namespace tiles
