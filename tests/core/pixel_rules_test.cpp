#include "tiles/convert/pixel_survey.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "random_pictures.h"
#include "tiles/write/palette_file.h"
#include "tiles/convert/row_kernels.h"

namespace {

using testing_support::RandomColor;
using testing_support::RandomPalette;

// Without a transparent slot the rule is the packer's own, pixel by pixel; with one, the slot is
// never chosen and the answer is the packer's over a palette where that slot is out of reach.
TEST(PixelRulesTest, NearestIndexAgreesWithThePacker) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const bool coarse = round % 2 == 0;  // coarse colours make ties and equal colours
        const tiles::Palette palette = RandomPalette(rng, coarse);
        const tiles::PaletteTable table(palette);
        for (int i = 0; i < 50; ++i) {
            const tiles::Rgba pixel = RandomColor(rng, coarse) | 0xFF000000u;
            const int k = tiles::NearestIndex(pixel, palette, -1);
            // The packer stores the lowest index of equal colours; the colour is what counts.
            ASSERT_EQ(palette[k], palette[table.IndexOf(pixel)]);
            for (int skip = 0; skip < 4; ++skip) {
                const int other = tiles::NearestIndex(pixel, palette, skip);
                ASSERT_NE(other, skip);
                // No other slot is strictly nearer than the one chosen.
                auto d = [&](int j) {
                    const int dr = tiles::GetRValue(palette[j]) - tiles::GetRValue(pixel);
                    const int dg = tiles::GetGValue(palette[j]) - tiles::GetGValue(pixel);
                    const int db = tiles::GetBValue(palette[j]) - tiles::GetBValue(pixel);
                    return dr * dr + dg * dg + db * db;
                };
                for (int j = 0; j < 4; ++j) {
                    if (j != skip) {
                        ASSERT_LE(d(other), d(j));
                    }
                }
            }
        }
    }
}

// The packer must tell the transparent index from the others by colour: the slot's colour is
// made unique, whatever the palette, and nothing else changes.
TEST(PixelRulesTest, PackingPaletteMakesTheTransparentSlotUnique) {
    const tiles::Palette cases[] = {
        {0x000000, 0x000000, 0x000000, 0x000000},
        {0x0000FF, 0x0000FE, 0x000100, 0x0000FD},
        {0x000000, 0x000001, 0x000002, 0x000003},
        {0xFFFFFF, 0xFFFFFE, 0xFFFFFD, 0xFFFFFF},
    };
    for (const tiles::Palette& palette : cases) {
        for (int t = 0; t < 4; ++t) {
            tiles::Transparency rule;
            rule.index = t;
            const tiles::Palette packing = tiles::PackingPalette(palette, rule);
            for (int k = 0; k < 4; ++k) {
                if (k == t) continue;
                EXPECT_EQ(packing[k], palette[k]);
                EXPECT_NE(packing[k], packing[t]) << "slot " << t;
            }
            // The packer then gives the transparent slot's colour that slot's index.
            EXPECT_EQ(tiles::PaletteTable(packing).IndexOf(packing[t]), t);
        }
    }
}

// Transparency goes by each pixel's alpha, whatever the format: a GIF's transparent index
// whose colour an opaque entry shares, and the alpha of TGA pictures, included.
TEST(PixelRulesTest, TransparentPixelsAreTheOnesWithAlphaBelowTheThreshold) {
    const std::string pictures = CORVANE_FIXTURES "/pictures/";
    const tiles::Palette palette = {0xFFFFFF, 0x000000, 0x0000C8, 0x808080};
    const struct {
        const char* file;
        std::uint64_t transparent;  // of the pixels inside one tile
        std::array<std::uint64_t, 4> count;
    } cases[] = {
        {"dup-transparent.gif", 2, {1, 1, 2, 0}},  // the two pixels of entry 3, not entry 1
        {"palette-alpha.tga", 2, {1, 1, 2, 0}},    // the two pixels of white with alpha 0
        {"rgba.tga", 18, {0, 7, 18, 10}},          // every other pixel of 7 × 5
        {"rgbx.tga", 0, {0, 12, 0, 23}},           // alpha bits not declared: opaque
        {"frame.gif", 2, {0, 0, 2, 22}},           // the uncovered screen is opaque
    };
    for (const auto& c : cases) {
        tiles::Transparency rule;
        rule.index = 2;
        const auto source = tiles::OpenPicture(pictures + c.file, {});
        const tiles::PixelSurvey survey = tiles::SurveyPixels(*source, 1, 1, palette, rule);
        EXPECT_EQ(survey.transparent, c.transparent) << c.file;
        EXPECT_EQ(survey.count, c.count) << c.file;
    }
}

// Every palette file format reads back what it wrote; damaged files name what is wrong.
TEST(PaletteFileTest, EachFormatReadsBackWhatItWrote) {
    const tiles::Palette colours = {0x123456, 0xABCDEF, 0x000000, 0xFFFFFF};
    for (auto format : {tiles::PaletteFormat::Gpl, tiles::PaletteFormat::Jasc,
                        tiles::PaletteFormat::Act, tiles::PaletteFormat::Hex}) {
        const std::string bytes = tiles::FormatPaletteFile(colours, format, "name");
        const auto read = tiles::ParsePaletteFile(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "p");
        EXPECT_EQ(read.colors, colours);
        EXPECT_TRUE(read.warnings.empty());
    }
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"GIMP Palette\n1 2 3\n4 5 6\n", "the palette holds 2 colours, and four are needed"},
        {"GIMP Palette\n1 2 300\n", "line 2 of the GIMP palette is no colour 'R G B'"},
        {"JASC-PAL\n0200\n4\n", "second line is not its version 0100"},
        {"ffffff\n00000g\n", "not a palette file"},
        {"", "not a palette file"},
    };
    for (const auto& c : bad) {
        const std::string text = c.text;
        try {
            tiles::ParsePaletteFile(
                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "p");
            ADD_FAILURE() << "no error for: " << text;
        } catch (const tiles::LoadError& e) {
            EXPECT_NE(e.detail.find(c.error), std::string::npos) << e.detail;
        }
    }
}

}  // namespace
