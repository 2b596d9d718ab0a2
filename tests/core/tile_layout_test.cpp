// The tile layout as the outputs show it: a tile row's long in the listing and the packed bytes,
// tiles in the grid's raster order, and the summary line.
#include "tiles/tile_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/picture_files.h"
#include "tiles/kernels/row_kernels.h"

namespace {

using tiles::Color;
using tiles::Image;
using tiles::MakeColor;
using tiles::Palette;
using tiles::RasterOrder;
constexpr RasterOrder kXY = RasterOrder::XThenY, kYX = RasterOrder::YThenX;

// Preview paints by index and the engine matches by colour, so an index survives the round trip
// only while the four colours differ.
const Palette kPalette = tiles::kDefaultPalette;  // four distinct colours

// A picture of the grid's size whose pixel (x, y) is palette colour index(x, y).
template <typename F>
Image Preview(int xTiles, int yTiles, const Palette& palette, F index) {
    // A tile is 16 pixels each way, so the picture fills the grid exactly and no tile is partly
    // outside it.
    Image image(16 * xTiles, 16 * yTiles);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, palette[index(x, y)]);
    return image;
}

// The packed bytes of the picture through the engine, and the listing made from them.
void Encode(const Image& picture, const Palette& palette, int xTiles, int yTiles, RasterOrder order,
            std::string& listing, std::string& data) {
    data = testing_support::PackTiles(picture, palette, {xTiles, yTiles, order});
    // One long holds one row of a tile, so a 1 × 1 grid gives 64 bytes and 16 longs.
    const std::size_t longs = data.size() / tiles::kTileRowBytes;
    // FormatListing gets a bare pointer and cannot grow the string, so the listing takes its full
    // length first.
    listing.assign(longs * tiles::kListingLineBytes, '\0');
    tiles::FormatListing(reinterpret_cast<const std::uint8_t*>(data.data()), longs, listing.data());
}

// Plain char may be signed, so a byte such as 0x80 would not compare equal to its unsigned value
// without this conversion.
std::vector<std::uint8_t> Bytes(const std::string& data) {
    return {data.begin(), data.end()};
}

// A byte holds four pixels with the leftmost in its lowest bit pair: pixels 0..3 are 1, 0, 2, 0,
// giving 1 + 2 * 16 = 0x21. The listing puts pixel 15 first, so its digits read as the row
// reversed, and those same four pixels end the line as 0201.
TEST(TileLayout, WorkedExampleRow) {
    // Colour indices of pixels 0..15 of the top row; every other row is Color #1.
    const int row[16] = {1, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 2, 3, 0, 0, 1};
    const Image preview = Preview(1, 1, kPalette, [&](int x, int y) { return y ? 0 : row[x]; });
    std::string listing, data;
    Encode(preview, kPalette, 1, 1, kXY, listing, data);
    // 16 lines of 33 characters: 12 before the digits, 19 for the digits and their underscores,
    // and CR LF.
    ASSERT_EQ(listing.size(), 528u);
    ASSERT_EQ(data.size(), 64u);
    EXPECT_EQ(listing.substr(0, 33), "     LONG %%1003_2000_0030_0201\r\n");
    EXPECT_EQ(listing.substr(33, 33), "     LONG %%0000_0000_0000_0000\r\n");
    const std::vector<std::uint8_t> bytes = Bytes(data);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x21, 0x0C, 0x80, 0x43, 0, 0, 0, 0}));
}

TEST(TileLayout, RowsOfOneColourAndEqualPaletteColours) {
    struct Row {
        const char* name;
        Palette palette;
        int index;  // index the preview pixels are painted with
        const char* digits;
        std::uint8_t byte;
    };
    const Color a = MakeColor(0x11, 0x11, 0x11), b = MakeColor(0x22, 0x22, 0x22),
                c = MakeColor(0x33, 0x33, 0x33), d = MakeColor(0x44, 0x44, 0x44);
    // Where two palette colours are equal the lower index wins: pixels painted with index 2 come
    // back as 1 when Color #3 equals Color #2, and four pairs of 01 make 0x55.
    const Row rows[] = {
        {"all Color #1", {a, b, c, d}, 0, "0000_0000_0000_0000", 0x00},
        {"all Color #4", {a, b, c, d}, 3, "3333_3333_3333_3333", 0xFF},
        {"Color #3 equal to #2", {a, b, b, d}, 2, "1111_1111_1111_1111", 0x55},
        {"Color #4 equal to #1", {a, b, c, a}, 3, "0000_0000_0000_0000", 0x00},
    };
    for (const Row& row : rows) {
        const Image preview = Preview(1, 1, row.palette, [&](int, int) { return row.index; });
        std::string listing, data;
        Encode(preview, row.palette, 1, 1, kXY, listing, data);
        // Skips the 12 characters before the digits and takes the rest of the first line; the byte
        // check below covers all 16 rows.
        EXPECT_EQ(listing.substr(12, 21), std::string(row.digits) + "\r\n") << row.name;
        EXPECT_EQ(Bytes(data), std::vector<std::uint8_t>(64, row.byte)) << row.name;
    }
}

TEST(TileLayout, RasterOrders) {
    // 2 × 2 tiles, each tile filled with its own index: tile (x, y) has index x + 2y.
    const Image preview =
        Preview(2, 2, kPalette, [](int x, int y) { return x / 16 + 2 * (y / 16); });
    // Under kYX the second record is the tile below the first, (0, 1), whose index is 0 + 2 * 1 =
    // 2.
    const std::pair<RasterOrder, std::vector<int>> orders[] = {{kXY, {0, 1, 2, 3}},
                                                               {kYX, {0, 2, 1, 3}}};
    for (const auto& [order, tileOrder] : orders) {
        std::string listing, data;
        Encode(preview, kPalette, 2, 2, order, listing, data);
        ASSERT_EQ(data.size(), 256u);
        for (int n = 0; n < 4; ++n) {
            const int index = tileOrder[n];
            // Multiplying by 0x55 repeats an index in all four bit pairs, so 2 gives 0xAA. The
            // cast keeps such a byte from reading as negative where char is signed.
            EXPECT_EQ(static_cast<std::uint8_t>(data[64 * n]), index * 0x55) << int(order) << n;
            // Each tile takes 528 listing characters, and offset 12 is its first digit.
            EXPECT_EQ(listing[528 * n + 12], '0' + index) << int(order) << n;
        }
    }
}

TEST(TileLayout, OneTileWideOrHighGivesTheSameOutputInBothOrders) {
    std::mt19937 rng(3);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 3}, {4, 1}, {1, 1}}) {
        // Random pixels make the tiles differ, so a tile written in the wrong place would show.
        const Image preview = Preview(x, y, kPalette, [&](int, int) { return int(rng() % 4); });
        std::string l0, d0, l1, d1;
        Encode(preview, kPalette, x, y, kXY, l0, d0);
        Encode(preview, kPalette, x, y, kYX, l1, d1);
        EXPECT_EQ(l0, l1);
        EXPECT_EQ(d0, d1);
    }
}

TEST(TileLayout, NumbersAndPositionsInBothOrders) {
    for (RasterOrder order : {kXY, kYX}) {
        // Unequal sides make a mix-up of the x and y counts visible.
        const tiles::Grid grid{3, 5, order};
        for (std::int64_t n = 0; n < 15; ++n) {
            const tiles::TilePosition at = tiles::PositionOf(grid, n);
            EXPECT_EQ(tiles::TileNumber(grid, at.tileX, at.tileY), n) << int(order);
        }
        // Tile (1, 0) directly follows the first in kXY, but in kYX it comes after the whole first
        // column of 5.
        EXPECT_EQ(tiles::TileNumber(grid, 1, 0), order == kXY ? 1 : 5);
    }
    EXPECT_EQ(tiles::TileDataBytes(15, 12), 11520);
    EXPECT_EQ(tiles::TileDataBytes(100000, 100000), std::int64_t{640000000000});
}

TEST(TileLayout, Summary) {
    struct Row {
        int x, y;
        const char* summary;
    };
    const Row rows[] = {
        {1, 1, "Image is 1 horizontal by 1 vertical tiles using 16 longs"},
        {2, 3, "Image is 2 horizontal by 3 vertical tiles using 96 longs"},
        {15, 12, "Image is 15 horizontal by 12 vertical tiles using 2880 longs"},
        {0, 12, "Image is 0 horizontal by 12 vertical tiles using 0 longs"},
        {3, 0, "Image is 3 horizontal by 0 vertical tiles using 0 longs"},
    };
    for (const Row& row : rows) EXPECT_EQ(tiles::FormatTileSummary(row.x, row.y), row.summary);
}

TEST(TileLayout, SummaryShowsTheTrueProductOfLargeCounts) {
    // 10,000,000,000 tiles of 16 longs each, already past 32 bits before the multiplication by 16.
    EXPECT_EQ(tiles::FormatTileSummary(100000, 100000),
              "Image is 100000 horizontal by 100000 vertical tiles using 160000000000 longs");
    // A negative count is not clamped to zero: -2 * 3 * 16 = -96.
    EXPECT_EQ(tiles::FormatTileSummary(-2, 3),
              "Image is -2 horizontal by 3 vertical tiles using -96 longs");
    // The extremes need more than 64 bits (a fuzzer found the overflow).
    EXPECT_EQ(tiles::FormatTileSummary(INT_MAX, INT_MAX),
              "Image is 2147483647 horizontal by 2147483647 vertical tiles using "
              "73786976226118729744 longs");
    // The product of two ints fits in 64 bits; it is the factor of 16 longs a tile that takes it
    // beyond them, here on the negative side.
    EXPECT_EQ(tiles::FormatTileSummary(INT_MIN, INT_MAX),
              "Image is -2147483648 horizontal by 2147483647 vertical tiles using "
              "-73786976260478468096 longs");
}

}  // namespace
