/*
 * Turns each palette into one hex line, highest index first so that code 0 ends up lowest: codes
 * 1, 2, 3, 4 give $04030201.
 */
#include "tiles/write/palette_listing.h"

namespace tiles {

std::string FormatPaletteListing(std::span<const std::array<std::uint32_t, 4>> palettes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const auto& codes : palettes) {
        text += "     LONG $";
        for (int k = 3; k >= 0; --k) {
            text += kHex[(codes[k] >> 4) & 15];
            text += kHex[codes[k] & 15];
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace tiles
