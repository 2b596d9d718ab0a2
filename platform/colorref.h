// The windows' colour value as the class library spells it (0x00BBGGRR, top byte zero), and the
// way between it and the core's own colour type.
#pragma once

#include <cstdint>

#include "tiles/color.h"

namespace platform {

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return tiles::BitsOf(tiles::MakeColor(r, g, b));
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

constexpr tiles::Color ToColor(COLORREF c) {
    return tiles::Color{c & 0x00FFFFFFu};
}
constexpr COLORREF ToColorRef(tiles::Color c) {
    return tiles::BitsOf(c);
}

}  // namespace platform
