// Colour values and the four-colour palette shared by every stage.
#pragma once

#include <array>
#include <cstdint>

namespace tiles {

// A colour value laid out as 0x00BBGGRR: red in bits 0-7, green in bits 8-15, blue in bits
// 16-23, top byte zero. Values are compared by exact 32-bit equality.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// A decoded pixel as the row sources deliver it and the packer reads it: the bytes R, G, B, A
// in memory order, that is a colour value with the alpha in its top byte (0xAABBGGRR).
using Rgba = std::uint32_t;

// Color #1 to Color #4; colour index k (0..3) names palette[k].
using Palette = std::array<COLORREF, 4>;

// White, yellow, blue and orange: the palette a new session starts with.
constexpr Palette kDefaultPalette = {0x00FFFFFF, 0x0020F4F0, 0x00D09850, 0x002890E0};

// Tile walk order. XThenY runs along a row of tiles, then down; YThenX runs down a column of
// tiles, then right. Within a tile, rows always run top to bottom.
enum class RasterOrder { XThenY = 0, YThenX = 1 };

constexpr int kTileSize = 16;

}  // namespace tiles
