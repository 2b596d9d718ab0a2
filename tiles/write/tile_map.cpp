/*
 * Turns a tile map into little-endian bytes and back, and into source text. The functions share no
 * state, and the two byte conversions undo each other.
 */
#include "tiles/write/tile_map.h"

namespace tiles {

std::string FormatMapBytes(std::span<const std::uint16_t> map) {
    std::string bytes(2 * map.size(), '\0');
    for (std::size_t i = 0; i < map.size(); ++i) {
        bytes[2 * i] = static_cast<char>(map[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(map[i] >> 8);
    }
    return bytes;
}

std::vector<std::uint16_t> ParseMapBytes(std::span<const std::uint8_t> bytes) {
    // The halving drops an odd trailing byte, so no read passes the end.
    std::vector<std::uint16_t> map(bytes.size() / 2);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return map;
}

std::string FormatMapListing(std::span<const std::uint16_t> map, const Grid& grid) {
    const std::size_t run =
        static_cast<std::size_t>(grid.order == RasterOrder::XThenY ? grid.xTiles : grid.yTiles);
    constexpr std::size_t kEntryChars = 12;  // "%%dddd_dddd,"
    std::string text;
    // A run of zero would be a divisor below, so the listing is empty instead.
    if (run == 0) return text;
    text.reserve(map.size() * kEntryChars + map.size() / run * 12);
    for (std::size_t i = 0; i < map.size(); ++i) {
        text += i % run == 0 ? "     WORD " : ",";
        text += "%%";
        // Each digit takes two bits, from the top down: 0x4005 gives 1000_0011.
        for (int d = 7; d >= 0; --d) {
            if (d == 3) text += '_';
            text += static_cast<char>('0' + ((map[i] >> (2 * d)) & 3));
        }
        // A short last run still ends its line.
        if (i % run == run - 1 || i + 1 == map.size()) text += "\r\n";
    }
    return text;
}

}  // namespace tiles
