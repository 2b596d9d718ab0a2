// Palettes as source lines in the listing's style, for a program that loads them into the
// display: each palette one line "     LONG $C4C3C2C1" and CR LF, the display's code of Color #1
// in the low byte and of Color #4 in the high byte, two hex digits a code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tiles {

// The largest code a line holds: a byte.
inline constexpr std::uint32_t kMaxPaletteCode = 0xFF;

// One line a palette, each code at most kMaxPaletteCode (a larger one keeps its low byte).
std::string FormatPaletteListing(std::span<const std::array<std::uint32_t, 4>> palettes);

}  // namespace tiles
