/*
 * Turns a text spec into a layout of bit fields and back, and uses a layout to pack tile numbers,
 * mirror bits and palette numbers into map entries and unpack them. Parsing takes the spec item by
 * item and leaves the checks between fields to a last step, which also settles the entry size. To
 * write a map, check its needs against the layout first, because encoding silently cuts values
 * that are too wide; then encode each entry and store its bytes. Reading goes the other way,
 * loading the bytes and then decoding them. No state is kept between calls.
 */
#include "tiles/map_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace tiles {
namespace {

// Pairs a spec name with a pointer to member, so that one loop can read or set the matching field
// of whichever layout it is given.
struct NamedField {
    const char* name;
    MapField MapLayout::*field;
};
// Parsing, the overlap check and formatting loop over this table, but encoding and decoding name
// the fields themselves, so a new field needs changes there too. The order decides which of two
// overlapping fields a message names first.
constexpr std::array<NamedField, 4> kFields{{{"tile", &MapLayout::tile},
                                             {"xflip", &MapLayout::xflip},
                                             {"yflip", &MapLayout::yflip},
                                             {"palette", &MapLayout::palette}}};

// The whole text must be a number from 0 to 31. from_chars stops at the first character that is no
// digit, so comparing end refuses "3x". It does accept a minus sign, which is why negatives are
// tested: "3--5" splits at its first dash and arrives here as "3" and "-5".
std::optional<int> ParseBit(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0 ||
        value > 31)
        return std::nullopt;
    return value;
}

std::optional<MapField> ParseRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    const auto low = ParseBit(text.substr(0, dash));
    // A lone bit serves as both ends, so "14" becomes 14-14. "3-" and "-3" fail because one side
    // is empty.
    const auto high = dash == std::string_view::npos ? low : ParseBit(text.substr(dash + 1));
    if (!low || !high || *high < *low) return std::nullopt;
    return MapField{*low, *high};
}

std::string Bits(const MapField& field) {
    return field.Bits() == 1
               ? "bit " + std::to_string(field.low)
               : "bits " + std::to_string(field.low) + "-" + std::to_string(field.high);
}

// Checks what the fields say together and settles the size.
bool Settle(MapLayout& layout, int size, std::string& problem) {
    if (!layout.tile.Present()) {
        problem = "a map layout needs a tile field (e.g. tile=0-13)";
        return false;
    }
    // An absent field has high at -1 and so never raises this.
    int highest = 0;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const MapField& a = layout.*kFields[i].field;
        highest = std::max(highest, a.high);
        for (std::size_t j = i + 1; j < kFields.size(); ++j) {
            const MapField& b = layout.*kFields[j].field;
            // Two inclusive ranges meet when each starts no later than the other ends: tile=0-9
            // and palette=8-15 clash, as 0 <= 15 and 8 <= 9. Absent fields have to be left out, or
            // two of them, both -1 to -1, would count as overlapping.
            if (a.Present() && b.Present() && a.low <= b.high && b.low <= a.high) {
                problem = std::string("map layout fields ") + kFields[i].name + " and " +
                          kFields[j].name + " overlap";
                return false;
            }
        }
    }
    // Zero means the spec gave no size. A highest bit of 7 gives 8, 13 gives 16 and 16 gives 32.
    if (size == 0) size = highest < 8 ? 8 : highest < 16 ? 16 : 32;
    // Only a size given in the spec can fail here, for example size=8 with tile=0-9, where bit 9
    // lies outside.
    if (highest >= size) {
        problem = "map layout bit " + std::to_string(highest) + " is beyond an entry of " +
                  std::to_string(size) + " bits";
        return false;
    }
    layout.bytes = size / 8;
    return true;
}

}  // namespace

MapLayout DefaultMapLayout(int palettes) {
    if (palettes <= 1) return MapLayout{};
    MapLayout layout;
    layout.tile = {0, 9};
    // The palette takes over bits 14 and 15, so the mirror fields that a new layout starts with
    // must be cleared. What remains is room for 1024 tiles and 64 palettes.
    layout.xflip = layout.yflip = {};
    layout.palette = {10, 15};
    return layout;
}

std::optional<MapLayout> ParseMapLayout(std::string_view spec, std::string& problem) {
    MapLayout layout;
    // Clears the defaults, so that a field the spec leaves out is absent rather than still holding
    // bits 14 or 15 and clashing with others.
    layout.tile = layout.xflip = layout.yflip = {};
    int size = 0;
    std::vector<std::string_view> seen;
    for (std::size_t start = 0; start <= spec.size();) {
        // The last item has no comma, so its end is clamped to the end of the spec; start then
        // becomes size + 1 and ends the loop. An empty spec or a trailing comma yields one empty
        // item, which is refused below as unknown.
        const std::size_t comma = std::min(spec.find(',', start), spec.size());
        const std::string_view item = spec.substr(start, comma - start);
        start = comma + 1;
        const std::size_t equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
        // Tested before the name is looked up, so a repeated size or big is refused like a
        // repeated field.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            problem = "map layout names " + std::string(name) + " twice";
            return std::nullopt;
        }
        seen.push_back(name);
        if (name == "big" && equals == std::string_view::npos) {
            layout.bigEndian = true;
            continue;
        }
        if (name == "size") {
            if (value != "8" && value != "16" && value != "32") {
                problem = "map layout size must be 8, 16 or 32, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
            size = value == "8" ? 8 : value == "16" ? 16 : 32;
            continue;
        }
        const auto named = std::find_if(kFields.begin(), kFields.end(),
                                        [&](const NamedField& f) { return name == f.name; });
        // A field name without "=" ends up here, and so does "big=1", since big takes no value.
        if (named == kFields.end() || equals == std::string_view::npos) {
            problem = "unknown map layout item \"" + std::string(item) +
                      "\" (tile=, xflip=, yflip=, palette=, size=, big)";
            return std::nullopt;
        }
        const auto range = ParseRange(value);
        if (!range) {
            problem = "map layout " + std::string(name) + "=" + std::string(value) +
                      " is no bit (0-31) or range LOW-HIGH";
            return std::nullopt;
        }
        // The width is what counts, not the spelling, so xflip=14-14 passes.
        if ((named->field == &MapLayout::xflip || named->field == &MapLayout::yflip) &&
            range->Bits() != 1) {
            problem = "map layout " + std::string(name) + " is one bit, not " + Bits(*range);
            return std::nullopt;
        }
        layout.*named->field = *range;
    }
    if (!Settle(layout, size, problem)) return std::nullopt;
    return layout;
}

std::string FormatMapLayout(const MapLayout& layout) {
    std::vector<std::pair<int, std::string>> items;
    for (const NamedField& f : kFields) {
        const MapField& field = layout.*f.field;
        if (!field.Present()) continue;
        std::string text = std::string(f.name) + "=" + std::to_string(field.low);
        if (field.high != field.low) text += "-" + std::to_string(field.high);
        items.emplace_back(field.low, std::move(text));
    }
    // Pairs sort by low bit first, which puts the fields in bit order whatever their order in the
    // table.
    std::sort(items.begin(), items.end());
    std::string spec;
    for (const auto& item : items) spec += item.second + ",";
    spec += "size=" + std::to_string(8 * layout.bytes);
    if (layout.bigEndian) spec += ",big";
    return spec;
}

std::optional<std::string> MapLayoutShortfall(const MapLayout& layout, const MapNeeds& needs) {
    if (needs.highestTile > layout.tile.Largest())
        return "the map layout's tile field, " + Bits(layout.tile) + ", holds tile numbers up to " +
               std::to_string(layout.tile.Largest()) + ", and the map needs " +
               std::to_string(needs.highestTile);
    // Widened to 64 bits because a 32-bit field's largest value plus one would wrap to 0. An
    // absent field counts as one palette, so more than one palette always fails without the field.
    if (needs.palettes > 1 &&
        std::uint64_t{layout.palette.Largest()} + 1 < static_cast<std::uint64_t>(needs.palettes)) {
        if (!layout.palette.Present())
            return "the map layout has no palette field, and the map numbers " +
                   std::to_string(needs.palettes) + " palettes";
        return "the map layout's palette field, " + Bits(layout.palette) + ", holds " +
               std::to_string(layout.palette.Largest() + 1) + " palettes, and the map numbers " +
               std::to_string(needs.palettes);
    }
    if (needs.mirrors && (!layout.xflip.Present() || !layout.yflip.Present()))
        return std::string("the map layout has no ") +
               (layout.xflip.Present() ? "yflip" : "xflip") +
               " bit, and mirrored tiles are asked for";
    return std::nullopt;
}

std::uint32_t EncodeMapEntry(const MapLayout& layout, const MapEntry& entry) {
    const auto put = [](const MapField& field, std::uint32_t value) -> std::uint32_t {
        // The mask drops bits that would spill into a neighbouring field: tile 1500 in bits 0-9 is
        // stored as 476. With the default layout, tile 5 mirrored left-right gives 5 + 16384 =
        // 0x4005.
        return field.Present() ? (value << field.low) & field.Mask() : 0;
    };
    return put(layout.tile, entry.tile) | put(layout.xflip, entry.xflip) |
           put(layout.yflip, entry.yflip) | put(layout.palette, entry.palette);
}

MapEntry DecodeMapEntry(const MapLayout& layout, std::uint32_t value) {
    const auto get = [value](const MapField& field) -> std::uint32_t {
        return field.Present() ? (value & field.Mask()) >> field.low : 0;
    };
    return {get(layout.tile), get(layout.xflip) != 0, get(layout.yflip) != 0, get(layout.palette)};
}

void StoreMapValue(const MapLayout& layout, std::uint32_t value, std::uint8_t* out) {
    for (int i = 0; i < layout.bytes; ++i) {
        // Byte i carries the bits from this shift upward. For 0x4005 in two bytes, the shifts 0
        // and 8 store 05 40, and big-endian order uses 8 and 0 to store 40 05. Loading must use
        // the same formula.
        const int shift = 8 * (layout.bigEndian ? layout.bytes - 1 - i : i);
        out[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

std::uint32_t LoadMapValue(const MapLayout& layout, const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < layout.bytes; ++i) {
        const int shift = 8 * (layout.bigEndian ? layout.bytes - 1 - i : i);
        value |= std::uint32_t{in[i]} << shift;
    }
    return value;
}

}  // namespace tiles
