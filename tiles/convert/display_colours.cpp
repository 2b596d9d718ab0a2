/*
 * Maps colours to those a display can show and to the display's own codes, and parses the text
 * forms of depths and codes. A DisplayColours is in one of three states: a depth per channel, a
 * list of colours, or neither, which leaves colours unchanged. Shown, Code and CodeBits test for
 * them in that same order, so a new kind of display needs a branch in each.
 */
#include "tiles/convert/display_colours.h"

#include <cctype>
#include <cstdlib>

#include "tiles/convert/oklab.h"

namespace tiles {

namespace {

// Level q of a channel of bits bits, widened to 8 bits by repeating its bits from the top.
int Widened(int q, int bits) {
    // With 3 bits, level 5 (101) becomes 101101101, nine bits, and dropping the lowest gives 182.
    // Level 0 gives 0 and the top level 255 at every depth from 1 to 8.
    int value = 0;
    for (int filled = 0; filled < 8; filled += bits) value = value << bits | q;
    // The last repetition may pass the low bit: keep the top 8 bits.
    const int total = (8 + bits - 1) / bits * bits;
    return value >> (total - 8);
}

// The level of bits bits whose widened value is nearest to v, the lower on a tie.
int NearestLevel(int v, int bits) {
    // Levels are tried upwards and only a strictly nearer one replaces the best. With 3 bits, 18
    // lies midway between 0 and 36 and gives level 0.
    int best = 0;
    for (int q = 1; q < (1 << bits); ++q)
        if (std::abs(Widened(q, bits) - v) < std::abs(Widened(best, bits) - v)) best = q;
    return best;
}

}  // namespace

DisplayColours DisplayColours::Depth(const std::array<int, 3>& bits) {
    DisplayColours display;
    display.m_depth = bits;
    return display;
}

DisplayColours DisplayColours::Gamut(std::vector<Color> colours, std::vector<std::uint32_t> codes) {
    DisplayColours display;
    // A list of codes of any other length, not just an empty one, is dropped whole and replaced by
    // positions. This has to happen before colours is moved from.
    if (codes.size() != colours.size()) {
        codes.clear();
        for (std::size_t k = 0; k < colours.size(); ++k)
            codes.push_back(static_cast<std::uint32_t>(k));
    }
    display.m_gamut = std::move(colours);
    display.m_codes = std::move(codes);
    return display;
}

Color DisplayColours::Shown(Color colour) const {
    if (m_depth) {
        const auto& b = *m_depth;
        return MakeColor(Widened(NearestLevel(RedOf(colour), b[0]), b[0]),
                         Widened(NearestLevel(GreenOf(colour), b[1]), b[1]),
                         Widened(NearestLevel(BlueOf(colour), b[2]), b[2]));
    }
    if (m_gamut.empty()) return colour;
    std::size_t best = 0;
    float bestDistance = 0;
    const Lab wanted = OklabOf(colour);
    for (std::size_t k = 0; k < m_gamut.size(); ++k) {
        const float d = Distance2(wanted, OklabOf(m_gamut[k]));
        // The first colour sets the starting distance; after it only a strictly smaller one wins,
        // which keeps the earliest on a tie.
        if (k == 0 || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return m_gamut[best];
}

Palette DisplayColours::Shown(const Palette& palette) const {
    Palette shown{};
    for (std::size_t k = 0; k < palette.size(); ++k) shown[k] = Shown(palette[k]);
    return shown;
}

std::uint32_t DisplayColours::Code(Color colour) const {
    if (m_depth) {
        const auto& b = *m_depth;
        // Each level is shifted past the bits of the channels after it: with 2-2-2, levels 3, 1, 0
        // give 3 << 4 | 1 << 2 | 0 = 0x34.
        return static_cast<std::uint32_t>(NearestLevel(RedOf(colour), b[0])) << (b[1] + b[2]) |
               static_cast<std::uint32_t>(NearestLevel(GreenOf(colour), b[1])) << b[2] |
               static_cast<std::uint32_t>(NearestLevel(BlueOf(colour), b[2]));
    }
    if (m_gamut.empty())
        return std::uint32_t(RedOf(colour)) << 16 | std::uint32_t(GreenOf(colour)) << 8 |
               std::uint32_t(BlueOf(colour));
    // Shown returns an entry of m_gamut, so the search finds it; a colour listed twice gives the
    // code of its first place.
    const Color shown = Shown(colour);
    for (std::size_t k = 0; k < m_gamut.size(); ++k)
        if (m_gamut[k] == shown) return m_codes[k];
    return 0;
}

int DisplayColours::CodeBits() const {
    if (m_depth) return (*m_depth)[0] + (*m_depth)[1] + (*m_depth)[2];
    if (m_gamut.empty()) return 24;
    int bits = 0;
    // bits only grows, ending at the width of the largest code: codes 0 to 5 need 3 bits, and a
    // lone code 0 needs none. The limit of 32 comes first because shifting a 32-bit value by 32 is
    // undefined.
    for (std::uint32_t code : m_codes)
        while (bits < 32 && (code >> bits) != 0) ++bits;
    return bits;
}

std::optional<std::array<int, 3>> ParseColourDepth(std::string_view text) {
    std::array<int, 3> bits{};
    for (std::size_t k = 0; k < 3; ++k) {
        // Each depth is a single digit, so "10,8,8" fails at the 0, where a comma is due.
        if (text.empty() || text[0] < '1' || text[0] > '8') return std::nullopt;
        bits[k] = text[0] - '0';
        text.remove_prefix(1);
        if (k < 2) {
            if (text.empty() || text[0] != ',') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return std::nullopt;
    return bits;
}

std::optional<std::uint32_t> CodeFromName(std::string_view name) {
    if (name.starts_with("0x") || name.starts_with("0X"))
        name.remove_prefix(2);
    else if (name.starts_with("$"))
        name.remove_prefix(1);
    // Catches a bare prefix such as "0x" as well as an empty name. Eight digits fill the 32 bits,
    // and a ninth would push the first one out.
    if (name.empty() || name.size() > 8) return std::nullopt;
    std::uint32_t code = 0;
    for (char c : name) {
        // The prefix is optional, so a word made only of hex letters is a code too: "add" gives
        // 0xADD. The cast matters because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        code = code << 4 | static_cast<std::uint32_t>(
                               std::isdigit(static_cast<unsigned char>(c))
                                   ? c - '0'
                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return code;
}

}  // namespace tiles
