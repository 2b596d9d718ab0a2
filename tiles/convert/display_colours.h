// The colours a display can show, and every palette colour made one of them: a display of a
// few bits a channel (--colour-depth) or one with a list of its colours (--gamut, the colours
// of a 2-2-2 display or of a TV encoder). A palette given, read from a file or chosen from the
// picture is made of such colours before anything is converted, so the preview and every
// output show what the display shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiles/color.h"

namespace tiles {

class DisplayColours {
  public:
    // Every 24-bit colour: nothing changes.
    DisplayColours() = default;

    // Red, green and blue of bits[0], bits[1] and bits[2] bits (each 1 to 8): a channel is
    // rounded to the nearest of its levels, a level widened to 8 bits by repeating its bits
    // (2 bits give 00, 55, AA, FF). A colour's code is its levels packed red, green, blue from
    // the high bits down.
    static DisplayColours Depth(const std::array<int, 3>& bits);

    // The colours of the list (at least one): a colour is the nearest of them in OKLab, the
    // first on a tie. codes: each colour's code on the display, or empty for its place in the
    // list.
    static DisplayColours Gamut(std::vector<Color> colours, std::vector<std::uint32_t> codes = {});

    // True when some colours cannot be shown.
    bool Limited() const { return m_depth.has_value() || !m_gamut.empty(); }

    // What the display shows for colour.
    Color Shown(Color colour) const;
    Palette Shown(const Palette& palette) const;

    // The code of the shown colour nearest to colour (Shown(colour)'s code).
    std::uint32_t Code(Color colour) const;

    // The bits a code takes at most (24 for every 24-bit colour: red in the high byte).
    int CodeBits() const;

  private:
    std::optional<std::array<int, 3>> m_depth;
    std::vector<Color> m_gamut;
    std::vector<std::uint32_t> m_codes;  // one a gamut colour
};

// "R,G,B" with each 1 to 8, as --colour-depth takes it; nullopt for anything else.
std::optional<std::array<int, 3>> ParseColourDepth(std::string_view text);

// A palette file entry's name as a display's code: a hex number of 1 to 8 digits, with or
// without "0x" or "$" in front; nullopt for any other name.
std::optional<std::uint32_t> CodeFromName(std::string_view name);

}  // namespace tiles
