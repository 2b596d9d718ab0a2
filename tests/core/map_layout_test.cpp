// Map entry layouts: parsing a spec, encoding and decoding an entry against a plain bit-by-bit
// encoder, the byte order, and the fields too narrow for what a map holds.
#include "tiles/map_layout.h"
#include "tiles/write/tile_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using tiles::MapEntry;
using tiles::MapLayout;

// A refused spec fails the running test without stopping it: the caller goes on with a default
// MapLayout, so later failures may only follow from this one, whose message holds the parser's
// reason.
MapLayout Parse(const std::string& spec) {
    std::string problem;
    const auto layout = tiles::ParseMapLayout(spec, problem);
    EXPECT_TRUE(layout.has_value()) << spec << ": " << problem;
    return layout.value_or(MapLayout{});
}

// Bit by bit: bit k of a field's value goes to bit low + k of the entry; stored byte by byte,
// byte i holding bits 8i..8i+7, reversed when big-endian.
std::vector<std::uint8_t> PlainEncode(int low[4], int high[4], int bytes, bool big,
                                      const std::uint32_t values[4]) {
    std::vector<int> bits(8 * bytes, 0);
    // An absent field has low -1, and the loop condition tests that before the body can index bits
    // with it. A field at bits 2-4 with value 5 (binary 101) sets bits 2 and 4; value bits above
    // the field's width are dropped.
    for (int f = 0; f < 4; ++f)
        for (int b = low[f]; low[f] >= 0 && b <= high[f]; ++b)
            bits[b] = (values[f] >> (b - low[f])) & 1;
    std::vector<std::uint8_t> out(bytes, 0);
    // Entry bit 10 lands in byte 1 as bit 2, so it adds 4 to that byte.
    for (int i = 0; i < 8 * bytes; ++i) out[i / 8] |= static_cast<std::uint8_t>(bits[i] << (i % 8));
    if (big) std::reverse(out.begin(), out.end());
    return out;
}

TEST(MapLayout, DefaultsAreTodaysEntryAndThePaletteEntry) {
    EXPECT_EQ(tiles::DefaultMapLayout(1), Parse("tile=0-13,xflip=14,yflip=15"));
    EXPECT_EQ(tiles::DefaultMapLayout(4), Parse("tile=0-9,palette=10-15"));
    const MapLayout today = tiles::DefaultMapLayout(1);
    // Tile 0x1234 mirrored both ways: 0xD234, least significant byte first.
    std::uint8_t bytes[2];
    // The tile ends at bit 13, so the two flags, 0x4000 and 0x8000, add 0xC000 to 0x1234 without
    // touching it.
    tiles::StoreMapValue(today, tiles::EncodeMapEntry(today, {0x1234, true, true, 0}), bytes);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0xD2);
    // The size is written out even though the equal spec above left it to be worked out.
    EXPECT_EQ(tiles::FormatMapLayout(today), "tile=0-13,xflip=14,yflip=15,size=16");
}

// Without a size, the entry is the smallest of 8, 16 or 32 bits that holds the highest bit used:
// bit 8 in tile=0-8 already takes two bytes. A given size wins over that, and fields may come in
// any order.
TEST(MapLayout, SizesComeFromTheHighestBitOrAreGiven) {
    const struct {
        const char* spec;
        int bytes;
        bool big;
    } rows[] = {
        {"tile=0-7", 1, false},      {"tile=0-6,palette=7", 1, false},
        {"tile=0-8", 2, false},      {"tile=0-3,size=32", 4, false},
        {"tile=16-31,big", 4, true}, {"palette=0-2,tile=3-7,size=8,big", 1, true},
    };
    for (const auto& row : rows) {
        const MapLayout layout = Parse(row.spec);
        EXPECT_EQ(layout.bytes, row.bytes) << row.spec;
        EXPECT_EQ(layout.bigEndian, row.big) << row.spec;
        // The formatted text must carry everything that equality compares. Were the size lost from
        // tile=0-3,size=32, it would parse back as one byte instead of four.
        EXPECT_EQ(Parse(tiles::FormatMapLayout(layout)), layout) << row.spec;
    }
}

TEST(MapLayout, BadSpecsAreRefusedWithTheirReason) {
    const struct {
        const char* spec;
        // A fragment of the expected message, enough to tell one reason from another. An empty
        // spec and a trailing comma both leave an empty field, which is refused as unknown.
        const char* words;
    } rows[] = {
        {"", "unknown"},
        {"xflip=14", "needs a tile field"},
        {"tile=0-13,xflip=13", "overlap"},
        {"tile=0-9,palette=9-12", "overlap"},
        {"tile=0-13,xflip=14-15", "one bit"},
        {"tile=0-9,size=8", "beyond an entry of 8"},
        {"tile=0-32", "no bit"},
        {"tile=9-3", "no bit"},
        {"tile=a", "no bit"},
        {"tile=0-7,size=12", "8, 16 or 32"},
        {"tile=0-7,tile=8-9", "twice"},
        {"tile=0-7,priority=8", "unknown"},
        {"tile=0-7,", "unknown"},
    };
    for (const auto& row : rows) {
        // Declared afresh for each row, so that a reason left by an earlier spec cannot satisfy
        // the search below.
        std::string problem;
        EXPECT_FALSE(tiles::ParseMapLayout(row.spec, problem).has_value()) << row.spec;
        EXPECT_NE(problem.find(row.words), std::string::npos) << row.spec << ": " << problem;
    }
}

// Random layouts of every size and byte order, every field in random places, against the plain
// encoder; and decoding gives the entry back.
TEST(MapLayout, EncodesAsThePlainEncoderDoesAndDecodesBack) {
    // The fixed seed, with plain remainders instead of library distributions, gives the same
    // layouts on every run, so a failing spec comes up again.
    std::mt19937 random(27);
    for (int round = 0; round < 3000; ++round) {
        // The size runs through 1, 2 and 4 bytes while the byte order flips every three rounds, so
        // six rounds in a row cover each pairing once.
        const int bytes = 1 << (round % 3);
        const bool big = (round / 3) % 2 == 1;
        // Cut the entry into fields at random points, and give each field a random slice.
        int low[4] = {-1, -1, -1, -1}, high[4] = {-1, -1, -1, -1};
        // Starting at bit 0, 1 or 2 leaves some entries with unused low bits, which both encoders
        // must leave zero.
        int at = static_cast<int>(random() % 3);
        for (int f = 0; f < 4 && at < 8 * bytes; ++f) {
            const bool flag = f == 1 || f == 2;
            // The tile field (f = 0) is never skipped, because a spec without one is refused.
            if (f > 0 && random() % 4 == 0) continue;  // absent
            // The loop condition keeps at least one bit free here, so the remainder is never taken
            // by zero. In a one-byte entry with at = 5 the width is 1 to 3.
            const int width =
                flag ? 1 : 1 + static_cast<int>(random() % std::min(12, 8 * bytes - at));
            low[f] = at;
            high[f] = std::min(at + width - 1, 8 * bytes - 1);
            // Leaves a gap of no bits or one before the next field. Once at passes the last bit
            // the loop ends, and the fields not reached stay absent.
            at = high[f] + 1 + static_cast<int>(random() % 2);
        }
        static const char* names[4] = {"tile", "xflip", "yflip", "palette"};
        // The size is always spelled out: fields ending at bit 5 of a 32-bit entry would otherwise
        // parse as a one-byte layout and disagree with the plain encoder.
        std::string spec = "size=" + std::to_string(8 * bytes) + (big ? ",big" : "");
        for (int f = 0; f < 4; ++f)
            if (low[f] >= 0)
                spec += "," + std::string(names[f]) + "=" + std::to_string(low[f]) + "-" +
                        std::to_string(high[f]);
        const MapLayout layout = Parse(spec);
        std::uint32_t values[4];
        // Values are cut to their field, since wider ones could not decode back: bits 3-6 give the
        // mask 15. An absent field gets 0, the value decoding must report for it.
        for (int f = 0; f < 4; ++f)
            values[f] = low[f] < 0 ? 0
                                   : static_cast<std::uint32_t>(random()) &
                                         ((1ull << (high[f] - low[f] + 1)) - 1);
        const MapEntry entry{values[0], values[1] != 0, values[2] != 0, values[3]};
        std::vector<std::uint8_t> stored(bytes);
        tiles::StoreMapValue(layout, tiles::EncodeMapEntry(layout, entry), stored.data());
        // ASSERT ends the test at the first layout that disagrees, with its spec, instead of
        // reporting up to 3000 of them.
        ASSERT_EQ(stored, PlainEncode(low, high, bytes, big, values)) << spec;
        ASSERT_EQ(tiles::DecodeMapEntry(layout, tiles::LoadMapValue(layout, stored.data())), entry)
            << spec;
    }
}

TEST(MapLayout, FieldsTooNarrowForTheMapAreNamed) {
    const struct {
        const char* spec;
        // In order: the highest tile number, the number of palettes, and whether entries are
        // mirrored. Fourteen bits hold 16383 but not 16384, and six bits number 64 palettes but
        // not 65. One palette needs no field, while mirroring needs both flip bits.
        tiles::MapNeeds needs;
        const char* words;  // nullptr: it fits
    } rows[] = {
        {"tile=0-13,xflip=14,yflip=15", {16383, 1, true}, nullptr},
        {"tile=0-13,xflip=14,yflip=15", {16384, 1, false}, "holds tile numbers up to 16383"},
        {"tile=0-9,palette=10-15", {1023, 64, false}, nullptr},
        {"tile=0-9,palette=10-15", {1024, 2, false}, "tile field, bits 0-9"},
        {"tile=0-9,palette=10-15", {5, 65, false}, "holds 64 palettes, and the map numbers 65"},
        {"tile=0-13,xflip=14,yflip=15", {5, 2, false}, "no palette field"},
        {"tile=0-9,palette=10-15", {5, 2, true}, "no xflip bit"},
        {"tile=0-9,xflip=10,palette=11-15", {5, 2, true}, "no yflip bit"},
        {"tile=0-7", {255, 1, false}, nullptr},
    };
    for (const auto& row : rows) {
        const auto shortfall = tiles::MapLayoutShortfall(Parse(row.spec), row.needs);
        if (row.words == nullptr) {
            // The message is built only when the check fails, which is when shortfall holds a text
            // to dereference.
            EXPECT_FALSE(shortfall.has_value()) << row.spec << ": " << *shortfall;
        } else {
            // ASSERT, because the next line dereferences shortfall.
            ASSERT_TRUE(shortfall.has_value()) << row.spec;
            EXPECT_NE(shortfall->find(row.words), std::string::npos) << *shortfall;
        }
    }
}

// The maps' files: the default layout writes today's bytes and listing; others their own, and
// read back.
TEST(MapLayout, MapsInTheDefaultLayoutAreTodaysAndOthersReadBack) {
    std::mt19937 random(8);
    const tiles::Grid grid{5, 3, tiles::RasterOrder::YThenX};
    std::vector<std::uint16_t> map(15);
    std::vector<std::uint8_t> palettes(15);
    for (auto& e : map) e = static_cast<std::uint16_t>(random());
    // Palettes stay within 0-3, so they fit the two-bit fields of the layouts below and must come
    // back unchanged.
    for (auto& p : palettes) p = static_cast<std::uint8_t>(random() % 4);
    const MapLayout today = tiles::DefaultMapLayout(1);
    const auto entries = tiles::MapEntries(map, {});
    // The overload that takes a layout is held to the output of the one that takes the raw 16-bit
    // map.
    EXPECT_EQ(tiles::FormatMapBytes(entries, today), tiles::FormatMapBytes(map));
    EXPECT_EQ(tiles::FormatMapListing(entries, today, grid), tiles::FormatMapListing(map, grid));

    const auto withPalettes = tiles::MapEntries(map, palettes);
    for (const char* spec :
         {"tile=2-15,palette=0-1", "tile=0-15,palette=16-17,xflip=18,yflip=19,big",
          "tile=0-13,xflip=14,yflip=15,palette=16-23,size=32"}) {
        const MapLayout layout = Parse(spec);
        const std::string bytes = tiles::FormatMapBytes(withPalettes, layout);
        ASSERT_EQ(bytes.size(), 15u * layout.bytes);
        const auto back = tiles::ParseMapBytes(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, layout);
        for (std::size_t i = 0; i < back.size(); ++i) {
            // Largest() serves as a mask here: a 14-bit field keeps the tile's low 14 bits,
            // 0x3FFF.
            EXPECT_EQ(back[i].tile, withPalettes[i].tile & layout.tile.Largest()) << spec;
            EXPECT_EQ(back[i].palette, withPalettes[i].palette) << spec;
            // The first layout has no flip bits, so its entries must read back unmirrored whatever
            // was stored.
            EXPECT_EQ(back[i].xflip, layout.xflip.Present() && withPalettes[i].xflip) << spec;
        }
    }
    // Tile 5 in palette 2 (bits 6-7) as a byte, and tile 1 mirrored top-bottom in a long.
    const MapEntry cells[] = {{5, false, false, 2}, {1, false, true, 0}};
    // The digits are base 4, two bits each: 2 × 64 + 5 = 133, which is 2011.
    EXPECT_EQ(tiles::FormatMapListing(std::span(cells, 1), Parse("tile=0-5,palette=6-7"), {1, 1}),
              "     BYTE %%2011\r\n");
    // Bit 15 and tile 1 make 0x8001. A long takes sixteen base-4 digits, grouped in fours, and bit
    // 15 shows as the 2 that opens the third group.
    EXPECT_EQ(tiles::FormatMapListing(std::span(cells + 1, 1),
                                      Parse("tile=0-13,xflip=14,yflip=15,size=32"), {1, 1}),
              "     LONG %%0000_0000_2000_0001\r\n");
}

}  // namespace
