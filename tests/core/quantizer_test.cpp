/*
 * Checks that a source pixel becomes the nearest of four palette colours, with ties settled in a
 * fixed way, and that the result covers a grid of 16 × 16 pixel tiles whatever the source's size.
 * The tie tests call NearestPaletteColor on single pixels; the others run QuantizeToPalette and
 * look at the preview it fills. The last test compares whole previews with those of the plain loop
 * in the reference namespace. Random input comes from fixed seeds, so a failing round fails again
 * on the next run.
 */
#include "tiles/quantizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "reference.h"

namespace {

using tiles::CImage;
using tiles::COLORREF;
using tiles::Palette;
using tiles::RGB;

// Sources are made at 24 bits per pixel, so the 32 expected of a preview can't simply be carried
// over from its source.
CImage Filled(int width, int height, COLORREF color) {
    CImage image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, color);
    return image;
}

// Palette colours tied at distance 100 from the pixel (100, 100, 100) for the colours in the
// set, each other colour much further away.
struct TieCase {
    std::set<int> tied;  // colour numbers 1..4 at the smallest distance
    int expected;        // colour number stored
};

// Test output shows a case as "1 2 3 tied, 1 stored".
void PrintTo(const TieCase& c, std::ostream* os) {
    for (int k : c.tied) *os << k << ' ';
    *os << "tied, " << c.expected << " stored";
}

class QuantizerTies : public ::testing::TestWithParam<TieCase> {};

// Color #1 must be strictly nearer than #4 but only as near as #2 and #3, while #2 and #3 win ties
// with any later colour. With {1, 4} tied the result is #4. Add #2 to that tie and #1 still drops
// out against #4, but #2 beats #4, so {1, 2, 4} gives #2.
TEST_P(QuantizerTies, LowestWinsButColor1LosesTo4) {
    // Each near colour is 10 away from the pixel in one channel, a squared distance of 10² = 100.
    // All four differ, so the returned colour tells which number won.
    const COLORREF near[4] = {RGB(110, 100, 100), RGB(100, 110, 100), RGB(100, 100, 110),
                              RGB(90, 100, 100)};
    // Black is the closest of these at 3 × 100² = 30000 and the others are at 155² + 2 × 100² =
    // 44025, so none can join a tie at 100.
    const COLORREF far[4] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    Palette palette;
    // Colour numbers count from 1 and palette indexes from 0, hence k + 1 here and expected - 1
    // below.
    for (int k = 0; k < 4; ++k) palette[k] = GetParam().tied.count(k + 1) ? near[k] : far[k];
    EXPECT_EQ(tiles::NearestPaletteColor(RGB(100, 100, 100), palette),
              palette[GetParam().expected - 1]);
}

// The fifteen rows are all the non-empty subsets of four colours, so no combination of ties is
// left to chance.
INSTANTIATE_TEST_SUITE_P(TieTable, QuantizerTies,
                         ::testing::Values(TieCase{{1}, 1}, TieCase{{2}, 2}, TieCase{{3}, 3},
                                           TieCase{{4}, 4}, TieCase{{1, 2}, 1}, TieCase{{1, 3}, 1},
                                           TieCase{{1, 2, 3}, 1}, TieCase{{1, 4}, 4},
                                           TieCase{{1, 2, 4}, 2}, TieCase{{1, 2, 3, 4}, 2},
                                           TieCase{{1, 3, 4}, 3}, TieCase{{2, 3}, 2},
                                           TieCase{{2, 4}, 2}, TieCase{{2, 3, 4}, 2},
                                           TieCase{{3, 4}, 3}),
                         [](const ::testing::TestParamInfo<TieCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and needs each to be unique: {1, 4} becomes
                             // nearest_1_4_gives_4.
                             std::string name = "nearest";
                             for (int k : info.param.tied) name += "_" + std::to_string(k);
                             return name + "_gives_" + std::to_string(info.param.expected);
                         });

TEST(Quantizer, WorkedTies) {
    struct Row {
        Palette palette;
        COLORREF pixel;
        int expected;
    };
    const Row rows[] = {
        // d1 = d4 = 100: Color #4.
        {{RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 20)}, RGB(0, 0, 10), 4},
        // d1 = d2 = 100: Color #1.
        {{RGB(0, 0, 0), RGB(20, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, RGB(10, 0, 0), 1},
        // d1 = d2 = d4 = 200: Color #2.
        {{RGB(0, 0, 0), RGB(20, 0, 0), RGB(0, 0, 255), RGB(0, 20, 0)}, RGB(10, 10, 0), 2},
        // A pixel equal to a palette colour gets it.
        {tiles::kDefaultPalette, tiles::kDefaultPalette[2], 3},
        // Two equal colours: the tie goes by the table (#2 and #3 equal: #2).
        {{RGB(0, 0, 0), RGB(9, 9, 9), RGB(9, 9, 9), RGB(255, 255, 255)}, RGB(9, 9, 9), 2},
    };
    // The same rule with other palettes: in the last row d1 = 3 × 9² = 243 while d2 = d3 = 0, so
    // #1 is out and the tie is between #2 and #3.
    for (const Row& row : rows)
        EXPECT_EQ(tiles::NearestPaletteColor(row.pixel, row.palette),
                  row.palette[row.expected - 1]);
}

TEST(Quantizer, PadsWithColor1BeyondASmallerSource) {
    // The sample's size with its start-up grid of 15 × 12 tiles.
    const Palette palette = tiles::kDefaultPalette;
    // The grid measures 240 × 192 pixels, so columns 236 to 239 and row 191 lie beyond this
    // source. Filling it with the second colour keeps copied pixels distinct from padding.
    const CImage source = Filled(236, 191, palette[1]);
    CImage preview;
    ASSERT_TRUE(tiles::QuantizeToPalette(source, palette, 15, 12, preview));
    ASSERT_EQ(preview.GetWidth(), 240);
    ASSERT_EQ(preview.GetHeight(), 192);
    EXPECT_EQ(preview.GetBPP(), 32);
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(preview.GetPixel(x, y), (x >= 236 || y >= 191) ? palette[0] : palette[1])
                << x << "," << y;
}

// Only the top left 32 × 32 pixels of the 300 × 300 source may count: comparing at equal
// coordinates fails if the picture is scaled or centred.
TEST(Quantizer, CropsALargerSourceAtTheTopLeft) {
    std::mt19937 rng(7);
    const CImage source = testing_support::RandomPicture(rng, 300, 300, false);
    CImage preview, expected;
    ASSERT_TRUE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, 2, 2, preview));
    ASSERT_EQ(preview.GetWidth(), 32);
    ASSERT_EQ(preview.GetHeight(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(preview.GetPixel(x, y),
                      tiles::NearestPaletteColor(source.GetPixel(x, y), tiles::kDefaultPalette));
}

TEST(Quantizer, EmptyGridAndEmptySource) {
    const CImage source = Filled(20, 20, RGB(1, 2, 3));
    CImage preview;
    // A zero or negative count on either axis is refused, and the preview, never filled so far,
    // must still be null.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-1, 3}, {3, -2}}) {
        EXPECT_FALSE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, x, y, preview));
        EXPECT_TRUE(preview.IsNull());
    }
    // A source without pixels is no error: the whole 32 × 16 preview is padding.
    const CImage none;
    ASSERT_TRUE(tiles::QuantizeToPalette(none, tiles::kDefaultPalette, 2, 1, preview));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(preview.GetPixel(x, y), tiles::kDefaultPalette[0]);
}

TEST(Quantizer, RefusesAGridOverTheLimitWithoutAllocating) {
    const CImage source = Filled(4, 4, 0);
    CImage preview;
    EXPECT_FALSE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, 100000, 100000, preview));
    // Sixteen times this tile count doesn't fit a 32-bit int, so the size check has to hold where
    // a plain int product would overflow.
    EXPECT_FALSE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, 0x7FFFFFFF, 1, preview));
    EXPECT_TRUE(preview.IsNull());
    tiles::Limits small;
    // The limit is inclusive: one tile is exactly 256 pixels and passes, two tiles are 512 and are
    // refused.
    small.maxPixels = 256;
    EXPECT_TRUE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, 1, 1, preview, small));
    EXPECT_FALSE(tiles::QuantizeToPalette(source, tiles::kDefaultPalette, 2, 1, preview, small));
}

TEST(Quantizer, FastLoopAgreesWithPlainLoop) {
    std::mt19937 rng(1234);
    // Grids span 16 to 80 pixels a side against sources of 1 to 70, so rounds can pad on one axis
    // and crop on the other.
    std::uniform_int_distribution<int> side(1, 70), tilesPick(1, 5);
    for (int round = 0; round < 200; ++round) {
        // Even rounds draw channels from 0, 10, 20 and 30 only, which makes equal distances
        // common; odd rounds use the full colour range.
        const bool coarse = round % 2 == 0;
        const CImage source = testing_support::RandomPicture(rng, side(rng), side(rng), coarse);
        const Palette palette = testing_support::RandomPalette(rng, coarse);
        const int xTiles = tilesPick(rng), yTiles = tilesPick(rng);
        CImage fast, plain;
        ASSERT_TRUE(tiles::QuantizeToPalette(source, palette, xTiles, yTiles, fast));
        reference::QuantizeToPalette(source, palette, xTiles, yTiles, plain);
        ASSERT_TRUE(testing_support::SamePixels(fast, plain))
            << "round " << round << ": " << source.GetWidth() << "x" << source.GetHeight()
            << " into " << xTiles << "x" << yTiles << " tiles";
    }
}

}  // namespace
