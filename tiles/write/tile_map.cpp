/*
 * Converts the map of unique tiles between numbers, file bytes and listing text, through two sets
 * of overloads. One set takes plain 16-bit entries with a fixed bit arrangement; the other takes
 * MapEntry values and leaves the bits and bytes to a MapLayout and its encode, decode, load and
 * store helpers. MapEntries leads from the first set to the second, adding each cell's palette.
 * Entries keep their order throughout, and the grid serves only to break the listings into lines.
 */
#include "tiles/write/tile_map.h"

#include "tiles/tile_layout.h"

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
    // An empty grid has no run to divide by below.
    if (run == 0) return text;
    // Twelve characters an entry include its comma. A full line adds 11 more, since the
    // 10-character directive stands in for one comma and CR LF follows, so 12 a line is enough.
    text.reserve(map.size() * kEntryChars + map.size() / run * 12);
    for (std::size_t i = 0; i < map.size(); ++i) {
        text += i % run == 0 ? "     WORD " : ",";
        text += "%%";
        // Takes two bits at a time from the top: 0x4005 gives %%1000_0011, tile 5 mirrored
        // left-right.
        for (int d = 7; d >= 0; --d) {
            if (d == 3) text += '_';
            text += static_cast<char>('0' + ((map[i] >> (2 * d)) & 3));
        }
        if (i % run == run - 1 || i + 1 == map.size()) text += "\r\n";
    }
    return text;
}

// paletteOf may be empty or shorter than the map: cells beyond its end get palette 0.
std::vector<MapEntry> MapEntries(std::span<const std::uint16_t> map,
                                 std::span<const std::uint8_t> paletteOf) {
    std::vector<MapEntry> entries(map.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        entries[i] = {static_cast<std::uint32_t>(map[i] & kMapTileMask),
                      (map[i] & kMapMirrorX) != 0, (map[i] & kMapMirrorY) != 0,
                      i < paletteOf.size() ? paletteOf[i] : 0u};
    return entries;
}

std::string FormatMapBytes(std::span<const MapEntry> map, const MapLayout& layout) {
    const auto size = static_cast<std::size_t>(layout.bytes);
    std::string bytes(size * map.size(), '\0');
    for (std::size_t i = 0; i < map.size(); ++i)
        StoreMapValue(layout, EncodeMapEntry(layout, map[i]),
                      reinterpret_cast<std::uint8_t*>(bytes.data()) + size * i);
    return bytes;
}

// layout.bytes is the divisor, so it must not be zero; trailing bytes too few for an entry are
// dropped.
std::vector<MapEntry> ParseMapBytes(std::span<const std::uint8_t> bytes, const MapLayout& layout) {
    const auto size = static_cast<std::size_t>(layout.bytes);
    std::vector<MapEntry> map(bytes.size() / size);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = DecodeMapEntry(layout, LoadMapValue(layout, bytes.data() + size * i));
    return map;
}

std::string FormatMapListing(std::span<const MapEntry> map, const MapLayout& layout,
                             const Grid& grid) {
    const std::size_t run =
        static_cast<std::size_t>(grid.order == RasterOrder::XThenY ? grid.xTiles : grid.yTiles);
    const int digits = 4 * layout.bytes;  // base 4: two bits a digit
    const char* word = layout.bytes == 1   ? "     BYTE "
                       : layout.bytes == 2 ? "     WORD "
                                           : "     LONG ";
    std::string text;
    if (run == 0) return text;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::uint32_t value = EncodeMapEntry(layout, map[i]);
        text += i % run == 0 ? word : ",";
        text += "%%";
        for (int d = digits - 1; d >= 0; --d) {
            text += static_cast<char>('0' + ((value >> (2 * d)) & 3));
            // Groups of four digits counted from the right: no underscore for one byte, one for
            // two bytes, three for four.
            if (d > 0 && d % 4 == 0) text += '_';
        }
        if (i % run == run - 1 || i + 1 == map.size()) text += "\r\n";
    }
    return text;
}

}  // namespace tiles
