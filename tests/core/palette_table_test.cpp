// The one colour rule: nearest by squared RGB distance, ties to the lowest colour number except
// that Color #1 loses to Color #4, equal colours sharing the lowest index, and with a
// transparency rule a colour left out for the transparent pixels.
#include "tiles/kernels/palette_table.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "random_pictures.h"
#include "reference.h"

namespace {

using tiles::Color;
using tiles::MakeColor;
using tiles::Palette;
using tiles::PaletteTable;

tiles::Rgba Opaque(Color c) {
    return tiles::OpaquePixel(c);
}

// Palette colours tied at distance 100 from the pixel (100, 100, 100) for the colours in the
// set, each other colour much further away.
struct TieCase {
    std::set<int> tied;  // colour numbers 1..4 at the smallest distance
    int expected;        // colour number stored
};

class RuleTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(RuleTies, LowestWinsButColor1LosesTo4) {
    const Color near[4] = {MakeColor(110, 100, 100), MakeColor(100, 110, 100),
                           MakeColor(100, 100, 110), MakeColor(90, 100, 100)};
    const Color far[4] = {MakeColor(0, 0, 0), MakeColor(255, 0, 0), MakeColor(0, 255, 0),
                          MakeColor(0, 0, 255)};
    Palette palette;
    for (int k = 0; k < 4; ++k) palette[k] = GetParam().tied.count(k + 1) ? near[k] : far[k];
    EXPECT_EQ(PaletteTable(palette).IndexOf(Opaque(MakeColor(100, 100, 100))),
              GetParam().expected - 1);
}

INSTANTIATE_TEST_SUITE_P(TieTable, RuleTies,
                         ::testing::Values(TieCase{{1}, 1}, TieCase{{2}, 2}, TieCase{{3}, 3},
                                           TieCase{{4}, 4}, TieCase{{1, 2}, 1}, TieCase{{1, 3}, 1},
                                           TieCase{{1, 2, 3}, 1}, TieCase{{1, 4}, 4},
                                           TieCase{{1, 2, 4}, 2}, TieCase{{1, 2, 3, 4}, 2},
                                           TieCase{{1, 3, 4}, 3}, TieCase{{2, 3}, 2},
                                           TieCase{{2, 4}, 2}, TieCase{{2, 3, 4}, 2},
                                           TieCase{{3, 4}, 3}),
                         [](const ::testing::TestParamInfo<TieCase>& row) {
                             std::string name = "nearest";
                             for (int k : row.param.tied) name += "_" + std::to_string(k);
                             return name + "_gives_" + std::to_string(row.param.expected);
                         });

TEST(PaletteTable, WorkedCases) {
    struct Row {
        Palette palette;
        tiles::Rgba pixel;
        int expected;  // colour number stored
    };
    const Row rows[] = {
        // d1 = d4 = 100: Color #4.
        {{MakeColor(0, 0, 0), MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 20)},
         Opaque(MakeColor(0, 0, 10)),
         4},
        // d1 = d2 = 100: Color #1.
        {{MakeColor(0, 0, 0), MakeColor(20, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255)},
         Opaque(MakeColor(10, 0, 0)),
         1},
        // d1 = d2 = d4 = 200: Color #2.
        {{MakeColor(0, 0, 0), MakeColor(20, 0, 0), MakeColor(0, 0, 255), MakeColor(0, 20, 0)},
         Opaque(MakeColor(10, 10, 0)),
         2},
        // A pixel equal to a palette colour gets it, whatever its alpha.
        {tiles::kDefaultPalette, tiles::BitsOf(tiles::kDefaultPalette[2]) | 0x12000000u, 3},
        // Two equal colours share the lower index (#2 and #3 equal: #2).
        {{MakeColor(0, 0, 0), MakeColor(9, 9, 9), MakeColor(9, 9, 9), MakeColor(255, 255, 255)},
         Opaque(MakeColor(9, 9, 9)),
         2},
        // Color #1 equal to Color #4: the tie goes to #4, stored as #1's index.
        {{MakeColor(5, 5, 5), MakeColor(200, 0, 0), MakeColor(0, 200, 0), MakeColor(5, 5, 5)},
         Opaque(MakeColor(6, 6, 6)),
         1},
        // Colors #1, #2 and #4 equal: the chain picks Color #2 (Color #1 loses to Color #4), and
        // the index stored is still Color #1's.
        {{MakeColor(90, 90, 90), MakeColor(90, 90, 90), MakeColor(0, 200, 0),
          MakeColor(90, 90, 90)},
         Opaque(MakeColor(80, 80, 80)),
         1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PaletteTable(row.palette).IndexOf(row.pixel), row.expected - 1);
}

// The table agrees with the plain loops on random pixels, coarse palettes making many ties and
// equal colours.
TEST(PaletteTable, AgreesWithThePlainLoop) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; ++round) {
        const bool coarse = round % 2 == 0;
        const Palette palette = testing_support::RandomPalette(rng, coarse);
        const PaletteTable table(palette);
        for (int i = 0; i < 20; ++i) {
            const Color pixel = testing_support::RandomColor(rng, coarse);
            ASSERT_EQ(table.IndexOf(Opaque(pixel)), reference::PackedIndex(pixel, palette));
        }
    }
}

// With a transparency rule, transparent pixels take its index and nothing else does: an opaque
// pixel takes the nearest of the other three, even one the transparent colour matches exactly.
TEST(PaletteTable, TransparencyKeepsItsIndexForTransparentPixels) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const bool coarse = round % 2 == 0;
        const Palette palette = testing_support::RandomPalette(rng, coarse);
        for (int t = 0; t < 4; ++t) {
            tiles::Transparency rule;
            rule.index = t;
            rule.threshold = 128;
            const PaletteTable table(palette, rule);
            const Color colour = testing_support::RandomColor(rng, coarse);
            EXPECT_EQ(table.IndexOf(tiles::BitsOf(colour) | 0x7F000000u), t);
            const int k = table.IndexOf(tiles::BitsOf(colour) | 0x80000000u);
            ASSERT_NE(k, t);
            // No other colour is strictly nearer, and the stored index is the lowest of its
            // colour that is not the transparent one.
            for (int j = 0; j < 4; ++j) {
                if (j == t) continue;
                ASSERT_LE(table.Distance(Opaque(colour), k), table.Distance(Opaque(colour), j));
                if (palette[j] == palette[k]) {
                    ASSERT_LE(k, j);
                }
            }
        }
    }
}

}  // namespace
