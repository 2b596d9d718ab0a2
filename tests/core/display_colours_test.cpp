// The display's colours (--colour-depth, --gamut), its codes in the palette listing, the gamut
// read from a palette file, and the sheet of tiles.
#include "tiles/convert/display_colours.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tiles/errors.h"
#include "tiles/read/palette_file.h"
#include "tiles/write/palette_listing.h"
#include "tiles/write/tiles_sheet.h"

namespace {

using tiles::Color;
using tiles::MakeColor;

// The levels of a channel of b bits as a person works them out: q · 255 / (2^b − 1) for the
// bit counts that divide 8, each a pattern of b bits repeated.
TEST(ColourDepth, RoundsEachChannelToItsLevelsWidenedByRepeatingTheBits) {
    struct Row {
        std::array<int, 3> bits;
        Color in, shown;
        std::uint32_t code;
    };
    const Row rows[] = {
        {{2, 2, 2}, MakeColor(0, 0, 0), MakeColor(0, 0, 0), 0},
        {{2, 2, 2}, MakeColor(0x2A, 0x2B, 0x7F), MakeColor(0x00, 0x55, 0x55), 0b000101},
        {{2, 2, 2}, MakeColor(0xFF, 0xAA, 0xC0), MakeColor(0xFF, 0xAA, 0xAA), 0b111010},
        {{1, 1, 1}, MakeColor(0x7F, 0x80, 0xFF), MakeColor(0x00, 0xFF, 0xFF), 0b011},
        // 3 bits: 101 widens to 101 101 10.
        {{3, 3, 2}, MakeColor(0xB6, 0xB0, 0xFF), MakeColor(0xB6, 0xB6, 0xFF), 0b101'101'11},
        // RGB555: 5 bits widen to 10 bits, the top 8 kept (11111 gives FF, 10000 gives 84).
        {{5, 5, 5}, MakeColor(0xFF, 0x84, 0x00), MakeColor(0xFF, 0x84, 0x00), 0b11111'10000'00000},
        {{8, 8, 8}, MakeColor(1, 2, 3), MakeColor(1, 2, 3), 0x010203},
    };
    for (const Row& row : rows) {
        const auto display = tiles::DisplayColours::Depth(row.bits);
        EXPECT_EQ(display.Shown(row.in), row.shown) << std::hex << tiles::BitsOf(row.in);
        EXPECT_EQ(display.Code(row.in), row.code) << std::hex << tiles::BitsOf(row.in);
    }
}

// Every colour a 2-2-2 display shows, as a list.
std::vector<Color> SixtyFour() {
    std::vector<Color> colours;
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b) colours.push_back(MakeColor(85 * r, 85 * g, 85 * b));
    return colours;
}

TEST(ColourDepth, AndTheSixtyFourColourGamutShowOnlyTheirColours) {
    const std::vector<Color> list = SixtyFour();
    const std::set<std::uint32_t> allowed = [&] {
        std::set<std::uint32_t> bits;
        for (Color c : list) bits.insert(tiles::BitsOf(c));
        return bits;
    }();
    const auto depth = tiles::DisplayColours::Depth({2, 2, 2});
    const auto gamut = tiles::DisplayColours::Gamut(list);
    std::mt19937 rng(11);
    for (int k = 0; k < 2000; ++k) {
        const Color c = MakeColor(int(rng() & 255), int(rng() & 255), int(rng() & 255));
        EXPECT_TRUE(allowed.count(tiles::BitsOf(depth.Shown(c))));
        EXPECT_TRUE(allowed.count(tiles::BitsOf(gamut.Shown(c))));
    }
    // A colour of the list is itself, with its place as its code.
    for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(gamut.Shown(list[k]), list[k]);
        EXPECT_EQ(gamut.Code(list[k]), k);
    }
    EXPECT_EQ(gamut.CodeBits(), 6);
    EXPECT_FALSE(tiles::DisplayColours().Limited());
    EXPECT_EQ(tiles::DisplayColours().Shown(MakeColor(1, 2, 3)), MakeColor(1, 2, 3));
}

TEST(ColourDepth, IsThreeBitCountsFromOneToEight) {
    EXPECT_EQ(tiles::ParseColourDepth("2,2,2"), (std::array<int, 3>{2, 2, 2}));
    EXPECT_EQ(tiles::ParseColourDepth("5,6,5"), (std::array<int, 3>{5, 6, 5}));
    for (const char* wrong : {"", "2,2", "2,2,2,", "0,2,2", "9,8,8", " 2,2,2", "2;2;2", "22,2,2"})
        EXPECT_FALSE(tiles::ParseColourDepth(wrong)) << wrong;
}

TEST(Gamut, CodesComeFromTheNamesOfAGimpPalette) {
    EXPECT_EQ(tiles::CodeFromName("1F"), 0x1Fu);
    EXPECT_EQ(tiles::CodeFromName("0x3f"), 0x3Fu);
    EXPECT_EQ(tiles::CodeFromName("$0A"), 0x0Au);
    for (const char* wrong : {"", "0x", "sky blue", "1G", "123456789"})
        EXPECT_FALSE(tiles::CodeFromName(wrong)) << wrong;

    const std::string gpl =
        "GIMP Palette\nName: tv\nColumns: 4\n# a comment\n  0   0   0\t0x00\n255 255 255 3F\n"
        " 85 170 255 sky blue\n";
    const auto found = tiles::ParsePaletteColours(
        {reinterpret_cast<const std::uint8_t*>(gpl.data()), gpl.size()}, "tv.gpl");
    EXPECT_EQ(found.colours, (std::vector<Color>{MakeColor(0, 0, 0), MakeColor(255, 255, 255),
                                                 MakeColor(85, 170, 255)}));
    EXPECT_EQ(found.names, (std::vector<std::string>{"0x00", "3F", "sky blue"}));

    const std::string empty = "GIMP Palette\nName: none\n";
    try {
        tiles::ParsePaletteColours(
            {reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()}, "none.gpl");
        ADD_FAILURE() << "a palette of no colours was read";
    } catch (const tiles::LoadError& e) {
        EXPECT_EQ(e.detail, "the palette holds no colours");
    }
}

TEST(PaletteListing, IsALongAPaletteColourOneInTheLowByte) {
    const std::vector<std::array<std::uint32_t, 4>> palettes{{0x00, 0x15, 0x2A, 0x3F},
                                                             {0xC1, 0xC2, 0xC3, 0xC4}};
    EXPECT_EQ(tiles::FormatPaletteListing(palettes),
              "     LONG $3F2A1500\r\n     LONG $C4C3C2C1\r\n");
}

// Keeps what a sheet writes.
struct Capture : tiles::PictureSink {
    std::vector<std::vector<std::uint8_t>> rows;
    bool finished = false;
    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override {
        for (int r = 0; r < count; ++r)
            rows.emplace_back(packed + r * stride, packed + (r + 1) * stride);
    }
    void Finish() override { finished = true; }
};

// 23 tiles, 16 a row: two rows of tiles, the last with 7 tiles and 9 empty cells.
TEST(TilesSheet, HoldsTheTilesInOrderAndPadsTheLastRow) {
    std::vector<std::uint8_t> records(23 * 64);
    for (std::size_t k = 0; k < records.size(); ++k)
        records[k] = static_cast<std::uint8_t>(k / 64 + 1 + (k % 64) * 3);
    Capture sheet;
    tiles::WriteTilesSheet(records, 16, sheet);
    ASSERT_TRUE(sheet.finished);
    ASSERT_EQ(sheet.rows.size(), 32u);
    for (std::size_t y = 0; y < 32; ++y) {
        ASSERT_EQ(sheet.rows[y].size(), 16u * 4);
        for (std::size_t x = 0; x < 16; ++x) {
            const std::size_t tile = (y / 16) * 16 + x;
            for (std::size_t b = 0; b < 4; ++b)
                EXPECT_EQ(sheet.rows[y][x * 4 + b],
                          tile < 23 ? records[tile * 64 + (y % 16) * 4 + b] : 0)
                    << "tile " << tile << " row " << y % 16;
        }
    }
    EXPECT_EQ(tiles::TilesSheetSize(3, 16).xTiles, 3);
    EXPECT_EQ(tiles::TilesSheetSize(3, 16).yTiles, 1);
    EXPECT_EQ(tiles::TilesSheetSize(32, 16).yTiles, 2);
    EXPECT_EQ(tiles::TilesSheetSize(33, 16).yTiles, 3);
}

}  // namespace
