/*
 * Checks how a picture becomes packed tile bytes and a text listing. Preview paints a grid-sized
 * picture from colour indices, EncodeTiles turns it into both outputs, and the cases compare these
 * with literal text and bytes or with a slow reference encoder. PackPicture, which quantises and
 * packs in one call, is held to the result of QuantizeToPalette followed by EncodeTiles, and to
 * its limits on grid size. The random cases use fixed seeds, so a failing round can be repeated.
 */
#include "tiles/convert/tile_encoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "random_pictures.h"
#include "reference.h"
#include "tiles/convert/quantizer.h"

namespace {

using tiles::CImage;
using tiles::COLORREF;
using tiles::Palette;
using tiles::RasterOrder;
constexpr RasterOrder kXY = RasterOrder::XThenY, kYX = RasterOrder::YThenX;

const Palette kPalette = tiles::kDefaultPalette;  // four distinct colours

// A preview of the grid's size whose pixel (x, y) has colour index index(x, y).
template <typename F>
CImage Preview(int xTiles, int yTiles, const Palette& palette, F index) {
    CImage image;
    image.Create(16 * xTiles, 16 * yTiles, 32);
    // The index function is called row by row from the left. Callers that draw from a random
    // generator inside it depend on this order to get the same picture on each run.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) image.SetPixel(x, y, palette[index(x, y)]);
    return image;
}

// Plain char may be signed, so a packed 0x80 could read as -128. Converting to uint8_t lets the
// bytes be compared with values from 0 to 255.
std::vector<std::uint8_t> Bytes(const std::string& data) {
    return {data.begin(), data.end()};
}

TEST(TileEncoder, WorkedExampleRow) {
    // Colour indices of pixels 0..15 of the top row; every other row is Color #1.
    const int row[16] = {1, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 2, 3, 0, 0, 1};
    // Only y = 0 uses the row table; the other 15 rows get index 0, which makes the second listing
    // line all zeros.
    const CImage preview = Preview(1, 1, kPalette, [&](int x, int y) { return y ? 0 : row[x]; });
    std::string listing, data;
    tiles::EncodeTiles(preview, kPalette, 1, 1, kXY, listing, data);
    // A tile has 16 rows. Each is one listing line of 33 characters (12 of prefix, 19 of digits
    // and underscores, CR and LF) and 4 data bytes, hence 528 and 64.
    ASSERT_EQ(listing.size(), 528u);
    ASSERT_EQ(data.size(), 64u);
    // The digits run from pixel 15 down to pixel 0, so the line reads as the row backwards.
    EXPECT_EQ(listing.substr(0, 33), "     LONG %%1003_2000_0030_0201\r\n");
    EXPECT_EQ(listing.substr(33, 33), "     LONG %%0000_0000_0000_0000\r\n");
    const std::vector<std::uint8_t> bytes = Bytes(data);
    // Each byte takes four pixels with the leftmost in the lowest pair. Pixels 1, 0, 2, 0 give 1 +
    // (2 << 4) = 0x21, and pixels 3, 0, 0, 1 give 3 + (1 << 6) = 0x43.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x21, 0x0C, 0x80, 0x43, 0, 0, 0, 0}));
}

TEST(TileEncoder, RowsOfOneColourAndEqualPaletteColours) {
    struct Row {
        const char* name;
        Palette palette;
        int index;  // index the preview pixels are painted with
        const char* digits;
        std::uint8_t byte;
    };
    const COLORREF a = 0x111111, b = 0x222222, c = 0x333333, d = 0x444444;
    // A colour that appears twice in the palette is encoded as its lowest index. Pixels painted
    // with index 2 of {a, b, b, d} have colour b, so they come out as 1, and four pairs of 01 make
    // 0x55.
    const Row rows[] = {
        {"all Color #1", {a, b, c, d}, 0, "0000_0000_0000_0000", 0x00},
        {"all Color #4", {a, b, c, d}, 3, "3333_3333_3333_3333", 0xFF},
        {"Color #3 equal to #2", {a, b, b, d}, 2, "1111_1111_1111_1111", 0x55},
        {"Color #4 equal to #1", {a, b, c, a}, 3, "0000_0000_0000_0000", 0x00},
    };
    for (const Row& row : rows) {
        const CImage preview = Preview(1, 1, row.palette, [&](int, int) { return row.index; });
        std::string listing, data;
        tiles::EncodeTiles(preview, row.palette, 1, 1, kXY, listing, data);
        // The digits start after the 12 characters of the prefix; 21 characters cover them and the
        // line end.
        EXPECT_EQ(listing.substr(12, 21), std::string(row.digits) + "\r\n") << row.name;
        EXPECT_EQ(Bytes(data), std::vector<std::uint8_t>(64, row.byte)) << row.name;
    }
}

TEST(TileEncoder, RasterOrders) {
    // 2 × 2 tiles, each tile filled with its own index: tile (x, y) has index x + 2y.
    const CImage preview =
        Preview(2, 2, kPalette, [](int x, int y) { return x / 16 + 2 * (y / 16); });
    // The lists give the tile index expected at each output position. In kYX order the tile below
    // the first, index 2, comes second.
    const std::pair<RasterOrder, std::vector<int>> orders[] = {{kXY, {0, 1, 2, 3}},
                                                               {kYX, {0, 2, 1, 3}}};
    for (const auto& [order, tileOrder] : orders) {
        std::string listing, data;
        tiles::EncodeTiles(preview, kPalette, 2, 2, order, listing, data);
        ASSERT_EQ(data.size(), 256u);
        for (int n = 0; n < 4; ++n) {
            const int index = tileOrder[n];
            // Records are 64 bytes each, so 64 * n is the first byte of the n-th tile written.
            // Index 2 in all four pairs is 0xAA, which needs the cast because it would be negative
            // in a signed char.
            EXPECT_EQ(static_cast<std::uint8_t>(data[64 * n]), index * 0x55) << int(order) << n;
            // A tile takes 528 listing characters, and its first digit follows the 12-character
            // prefix. One digit is enough here because each tile has a single colour.
            EXPECT_EQ(listing[528 * n + 12], '0' + index) << int(order) << n;
        }
    }
}

TEST(TileEncoder, OneTileWideOrHighGivesTheSameOutputInBothOrders) {
    std::mt19937 rng(3);
    // With a single row or column of tiles, both orders visit them in the same sequence.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 3}, {4, 1}, {1, 1}}) {
        const CImage preview = Preview(x, y, kPalette, [&](int, int) { return int(rng() % 4); });
        std::string l0, d0, l1, d1;
        tiles::EncodeTiles(preview, kPalette, x, y, kXY, l0, d0);
        tiles::EncodeTiles(preview, kPalette, x, y, kYX, l1, d1);
        EXPECT_EQ(l0, l1);
        EXPECT_EQ(d0, d1);
    }
}

TEST(TileEncoder, SizesAndSummary) {
    struct Row {
        int x, y;
        const char* summary;
        std::size_t lines;
    };
    // The number of longs is x * y * 16, one for each pixel row of each tile: 15 * 12 * 16 = 2880.
    // A zero count on either side gives no longs at all.
    const Row rows[] = {
        {1, 1, "Image is 1 horizontal by 1 vertical tiles using 16 longs", 16},
        {2, 3, "Image is 2 horizontal by 3 vertical tiles using 96 longs", 96},
        {15, 12, "Image is 15 horizontal by 12 vertical tiles using 2880 longs", 2880},
        {0, 12, "Image is 0 horizontal by 12 vertical tiles using 0 longs", 0},
        {3, 0, "Image is 3 horizontal by 0 vertical tiles using 0 longs", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tiles::FormatTileSummary(row.x, row.y), row.summary);
        CImage preview;
        // The source is an empty CImage, yet full-sized output is expected, so the output size
        // depends on the tile counts and not on the source.
        tiles::QuantizeToPalette(CImage(), kPalette, row.x, row.y, preview);
        std::string listing, data;
        tiles::EncodeTiles(preview, kPalette, row.x, row.y, kXY, listing, data);
        EXPECT_EQ(listing.size(), 33 * row.lines) << row.summary;
        EXPECT_EQ(data.size(), 4 * row.lines) << row.summary;
    }
}

TEST(TileEncoder, SummaryShowsTheTrueProductOfLargeCounts) {
    // The factor of 16 is applied after 10^10 tiles, so the result is already beyond 32 bits.
    EXPECT_EQ(tiles::FormatTileSummary(100000, 100000),
              "Image is 100000 horizontal by 100000 vertical tiles using 160000000000 longs");
    // Negative counts are printed and multiplied as they are: -2 * 3 * 16 = -96.
    EXPECT_EQ(tiles::FormatTileSummary(-2, 3),
              "Image is -2 horizontal by 3 vertical tiles using -96 longs");
    // The extremes need more than 64 bits (a fuzzer found the overflow).
    EXPECT_EQ(tiles::FormatTileSummary(INT_MAX, INT_MAX),
              "Image is 2147483647 horizontal by 2147483647 vertical tiles using "
              "73786976226118729744 longs");
    EXPECT_EQ(tiles::FormatTileSummary(INT_MIN, INT_MAX),
              "Image is -2147483648 horizontal by 2147483647 vertical tiles using "
              "-73786976260478468096 longs");
}

TEST(TileEncoder, ReadsNothingFromAPreviewThatIsNotTheGrid) {
    std::string listing, data;
    // The counts ask for four tiles but the image has no pixels, so nothing may be written to
    // either string.
    tiles::EncodeTiles(CImage(), kPalette, 2, 2, kXY, listing, data);
    EXPECT_TRUE(listing.empty());
    EXPECT_TRUE(data.empty());
}

TEST(TileEncoder, FastEncoderAgreesWithPlainLoop) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> count(1, 5);
    for (int round = 0; round < 100; ++round) {
        const bool coarse = round % 2 == 0;
        const Palette palette = testing_support::RandomPalette(rng, coarse);
        const int x = count(rng), y = count(rng);
        // Previews hold palette colours, plus stray values that fall to index 3.
        const CImage preview = Preview(x, y, palette, [&](int, int) { return int(rng() % 4); });
        for (RasterOrder order : {kXY, kYX}) {
            // All four strings start with the same text, so the two encoders must also agree on
            // what happens to existing contents.
            std::string fastListing = "kept", fastData = "kept", plainListing = "kept",
                        plainData = "kept";
            tiles::EncodeTiles(preview, palette, x, y, order, fastListing, fastData);
            reference::EncodeTiles(preview, palette, x, y, order, plainListing, plainData);
            ASSERT_EQ(fastListing, plainListing) << round;
            ASSERT_EQ(fastData, plainData) << round;
        }
    }
}

TEST(TileEncoder, OnePassPackingAgreesWithQuantiseThenEncode) {
    // Sources smaller and larger than the grid, so that padding and cropping both turn up.
    std::mt19937 rng(2024);
    // Grids measure 16 to 80 pixels a side and sources 1 to 70, so a source may fall short of the
    // grid in one direction and exceed it in the other.
    std::uniform_int_distribution<int> side(1, 70), count(1, 5);
    for (int round = 0; round < 100; ++round) {
        const bool coarse = round % 2 == 0;
        const CImage source = testing_support::RandomPicture(rng, side(rng), side(rng), coarse);
        const Palette palette = testing_support::RandomPalette(rng, coarse);
        const int x = count(rng), y = count(rng);
        for (RasterOrder order : {kXY, kYX}) {
            CImage twoStep, onePass;
            std::string listing, data = "kept", packed = "kept";
            ASSERT_TRUE(tiles::QuantizeToPalette(source, palette, x, y, twoStep));
            tiles::EncodeTiles(twoStep, palette, x, y, order, listing, data);
            ASSERT_TRUE(tiles::PackPicture(source, palette, x, y, order, onePass, packed));
            // The preview is compared as well as the bytes, since PackPicture produces both.
            ASSERT_TRUE(testing_support::SamePixels(onePass, twoStep)) << round;
            ASSERT_EQ(packed, data) << round;
        }
    }
}

TEST(TileEncoder, OnePassPackingRefusesAGridItCannotHold) {
    CImage source, preview;
    source.Create(16, 16, 24);
    // The preview starts with pixels, so the first refusal has something to clear.
    preview.Create(16, 16, 32);
    std::string data = "kept";
    tiles::Limits small;
    // 256 pixels is exactly one 16 × 16 tile.
    small.maxPixels = 256;
    // These are a zero count, a negative count, 512 pixels against a limit of 256, and a width
    // whose product with 16 overflows 32 bits. A refusal leaves the preview null and the data
    // untouched.
    for (auto [x, y] : {std::pair{0, 1}, {1, -1}, {2, 1}, {0x7FFFFFFF, 1}}) {
        EXPECT_FALSE(tiles::PackPicture(source, kPalette, x, y, kXY, preview, data, small));
        EXPECT_TRUE(preview.IsNull());
        EXPECT_EQ(data, "kept");
    }
    // A grid exactly at the limit is accepted, even though the refusals above left the preview
    // null.
    EXPECT_TRUE(tiles::PackPicture(source, kPalette, 1, 1, kXY, preview, data, small));
    // Packing appends: the 4 characters of "kept" stay in front of the tile's 64 bytes.
    EXPECT_EQ(data.size(), 4 + 64u);
}

}  // namespace
