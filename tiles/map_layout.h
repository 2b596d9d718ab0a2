// A map entry's bit fields (`--map-layout`): where the tile number, the mirroring and the
// palette sit in an entry of 8, 16 or 32 bits, and in which byte order the entry is stored. The
// default is the entry of tile_layout.h (tile number in bits 0-13, bit 14 mirrored left-right,
// bit 15 top-bottom, two bytes least significant first); with several palettes and no mirroring
// it is tile=0-9,palette=10-15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tiles {

// Bits low..high of an entry, both included; absent when low is -1.
struct MapField {
    int low = -1, high = -1;

    bool Present() const { return low >= 0; }
    int Bits() const { return Present() ? high - low + 1 : 0; }
    // The largest value the field holds: 0 when absent.
    std::uint32_t Largest() const {
        return Bits() == 0 ? 0 : Bits() >= 32 ? 0xFFFFFFFFu : (1u << Bits()) - 1;
    }
    std::uint32_t Mask() const { return Largest() << (Present() ? low : 0); }

    bool operator==(const MapField&) const = default;
};

struct MapLayout {
    MapField tile{0, 13};
    MapField xflip{14, 14};  // one bit: the tile drawn mirrored left-right
    MapField yflip{15, 15};  // one bit: mirrored top-bottom
    MapField palette;        // the cell's palette number
    int bytes = 2;           // 1, 2 or 4
    bool bigEndian = false;  // most significant byte first

    bool operator==(const MapLayout&) const = default;
};

// The default layout: today's entry with one palette, tile=0-9,palette=10-15 with several.
MapLayout DefaultMapLayout(int palettes);

// Parses a comma-separated spec: fields NAME=BIT or NAME=LOW-HIGH for tile, xflip, yflip and
// palette, size=8|16|32 and big. The tile field is required, mirror fields are one bit, fields
// do not overlap and lie inside the size, which is otherwise the least of 8, 16, 32 that holds
// the highest bit. On a fault sets problem to one line that names it and returns nothing.
std::optional<MapLayout> ParseMapLayout(std::string_view spec, std::string& problem);

// The spec that ParseMapLayout reads back as this layout, fields in bit order, size always
// given ("tile=0-13,xflip=14,yflip=15,size=16").
std::string FormatMapLayout(const MapLayout& layout);

// What a map must hold: its highest tile number (the base included), how many palettes it
// numbers, and whether tiles are mirrored.
struct MapNeeds {
    std::uint32_t highestTile = 0;
    int palettes = 1;
    bool mirrors = false;
};

// Why the layout cannot hold what the map needs, in one line ("the map layout's tile field,
// bits 0-9, holds tile numbers up to 1023, and the map needs 1500"), or nothing when it can. One
// palette needs no palette field.
std::optional<std::string> MapLayoutShortfall(const MapLayout& layout, const MapNeeds& needs);

struct MapEntry {
    std::uint32_t tile = 0;
    bool xflip = false, yflip = false;
    std::uint32_t palette = 0;

    bool operator==(const MapEntry&) const = default;
};

// The entry's value: each field put in its bits, cut to their width; an absent field is left
// out. Bits of no field are 0.
std::uint32_t EncodeMapEntry(const MapLayout& layout, const MapEntry& entry);
// The fields of a value; an absent field reads as 0 (not mirrored, palette 0).
MapEntry DecodeMapEntry(const MapLayout& layout, std::uint32_t value);

// Stores the value in layout.bytes bytes at out, in the layout's byte order.
void StoreMapValue(const MapLayout& layout, std::uint32_t value, std::uint8_t* out);
// Reads a value of layout.bytes bytes at in.
std::uint32_t LoadMapValue(const MapLayout& layout, const std::uint8_t* in);

}  // namespace tiles
