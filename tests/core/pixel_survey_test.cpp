#include "tiles/convert/pixel_survey.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "random_pictures.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/palette_file.h"
#include "tiles/write/palette_file.h"

namespace {

using testing_support::RandomColor;
using testing_support::RandomPalette;

// Transparency goes by each pixel's alpha, whatever the format: a GIF's transparent index
// whose colour an opaque entry shares, and the alpha of TGA pictures, included.
TEST(PixelRulesTest, TransparentPixelsAreTheOnesWithAlphaBelowTheThreshold) {
    const std::string pictures = CORVANE_FIXTURES "/pictures/";
    const tiles::Palette palette = {tiles::Color{0xFFFFFF}, tiles::Color{0x000000},
                                    tiles::Color{0x0000C8}, tiles::Color{0x808080}};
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
        const tiles::PixelSurvey survey = tiles::SurveyPixels(*source, {1, 1}, palette, rule);
        EXPECT_EQ(survey.transparent, c.transparent) << c.file;
        EXPECT_EQ(survey.count, c.count) << c.file;
    }
}

// Every palette file format reads back what it wrote; damaged files name what is wrong.
TEST(PaletteFileTest, EachFormatReadsBackWhatItWrote) {
    const tiles::Palette colours = {tiles::Color{0x123456}, tiles::Color{0xABCDEF},
                                    tiles::Color{0x000000}, tiles::Color{0xFFFFFF}};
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
