// Fixed palettes for a dithered conversion: each tile takes the palette whose dithered tile looks
// most like it, checked against the conversion's own output.
#include "tiles/convert/dithered_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"

#include "tiles/convert/engine.h"
#include "tiles/convert/oklab.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/read/image_source.h"
#include "tiles/write/image_picture.h"

namespace {

using tiles::Color;
using tiles::Image;
using tiles::Palette;

Color Grey(int v) {
    return tiles::MakeColor(v, v, v);
}

// Darker greys only, and black and white with two far colours: a light grey (A0) is nearer the
// first pixel by pixel, and the second mixes it.
const Palette kDark = {Grey(0x60), Grey(0x50), Grey(0x40), Grey(0x30)};
const Palette kMixing = {Grey(0), Grey(0xFF), tiles::MakeColor(255, 0, 0),
                         tiles::MakeColor(0, 0, 255)};

// Three tiles: a flat light grey, a flat grey of the dark palette, black beside white.
Image ThreeTiles() {
    Image image(48, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            image.SetPixel(x, y, Grey(x < 16 ? 0xA0 : x < 32 ? 0x60 : x < 40 ? 0 : 0xFF));
    return image;
}

// The mean light (linear) of a grey tile converted by the engine in palette p of the two.
double ConvertedMean(const Image& tile, std::uint8_t p, const tiles::Matching& matching) {
    tiles::ImageSource source(tile, "tile");
    const tiles::TilePalettes palettes{{kDark, kMixing}, {p}};
    Image preview(16, 16);
    tiles::ImagePicture sink(preview, palettes, {1, 1});
    tiles::TileOutputs outputs;
    outputs.preview = &sink;
    tiles::StreamTiles(source, {1, 1}, palettes, {}, outputs, {}, matching);
    double sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sum += tiles::LinearOf(tiles::RedOf(preview.Pixel(x, y)));
    return sum / 256;
}

TEST(DitheredChoice, EachTileTakesThePaletteWhoseDitheredTileIsNearest) {
    const Image image = ThreeTiles();
    struct Case {
        tiles::Matching matching;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        // Without dithering each pixel's error decides: the light grey goes to the dark greys.
        {{tiles::Match::Rgb, tiles::Dither::None, 90}, {0, 0, 1}},
        {{tiles::Match::Rgb, tiles::Dither::FloydSteinberg, 90}, {1, 0, 1}},
        {{tiles::Match::Oklab, tiles::Dither::FloydSteinberg, 100}, {1, 0, 1}},
        {{tiles::Match::Rgb, tiles::Dither::Atkinson, 100}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        tiles::ImageSource source(image, "three");
        EXPECT_EQ(
            tiles::ChooseTilePalettesAsDrawn(source, {3, 1}, {kDark, kMixing}, {}, c.matching),
            c.expected)
            << "dither " << int(c.matching.dither) << " match " << int(c.matching.match);
        // The conversion itself: the light grey's tile comes out nearer the grey's light in the
        // palette chosen.
        if (c.matching.dither == tiles::Dither::None) continue;
        Image grey(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) grey.SetPixel(x, y, Grey(0xA0));
        const double target = tiles::LinearOf(0xA0);
        const double chosen = ConvertedMean(grey, c.expected[0], c.matching);
        const double other = ConvertedMean(grey, 1 - c.expected[0], c.matching);
        EXPECT_LT(std::abs(chosen - target), std::abs(other - target))
            << "dither " << int(c.matching.dither);
    }
}

// Equal palettes tie in every tile, and the lowest number wins; transparent pixels count nothing
// (a tile of them alone takes palette 0, one opaque white pixel the palette that has white).
TEST(DitheredChoice, TiesGoToTheLowestPaletteAndTransparentPixelsCountNothing) {
    const tiles::Matching fs{tiles::Match::Rgb, tiles::Dither::FloydSteinberg, 90};
    const Image image = ThreeTiles();
    tiles::ImageSource source(image, "three");
    EXPECT_EQ(tiles::ChooseDitheredTilePalettes(source, {3, 1}, {kMixing, kMixing, kDark}, {}, fs),
              (std::vector<std::uint8_t>{0, 2, 0}));

    // Two tiles of transparent pixels, but for one opaque white pixel in the second.
    class Clear final : public tiles::PictureSource {
      public:
        Clear() : PictureSource("clear", 32, 16, true) {}
        void ReadRows(int count, tiles::Rgba* out) override {
            const int first = Height() - RowsLeft();
            TakeRows(count);
            for (int r = 0; r < count; ++r)
                for (int x = 0; x < 32; ++x)
                    *out++ = first + r == 5 && x == 20 ? tiles::MakeRgba(255, 255, 255)
                                                       : tiles::MakeRgba(255, 255, 255, 0);
        }
    } clearSource;
    tiles::Transparency rule;
    rule.index = 3;
    EXPECT_EQ(tiles::ChooseDitheredTilePalettes(clearSource, {2, 1}, {kDark, kMixing}, rule, fs),
              (std::vector<std::uint8_t>{0, 1}));
}

// A dithered picture in several palettes, their choice tile by tile included, is the same bytes
// at every instruction-set level and run after run, across seams or by least error.
TEST(DitheredChoice, SameBytesAtEveryLevelAndEveryRun) {
    std::mt19937 rng(27);
    const Image picture = testing_support::RandomPicture(rng, 100, 40, false);
    std::vector<Palette> palettes;
    for (int p = 0; p < 5; ++p) palettes.push_back(testing_support::RandomPalette(rng, false));
    const tiles::Grid grid{7, 3};
    const tiles::InstructionSet was = tiles::ActiveInstructionSet();
    for (tiles::Dither dither : {tiles::Dither::FloydSteinberg, tiles::Dither::Atkinson})
        for (tiles::PaletteChoice choice :
             {tiles::PaletteChoice::LeastError, tiles::PaletteChoice::SmoothSeams}) {
            const tiles::Matching matching{tiles::Match::Oklab, dither, 90};
            std::string first;
            for (tiles::InstructionSet level :
                 {tiles::InstructionSet::Baseline, tiles::InstructionSet::Avx2,
                  tiles::InstructionSet::Avx512}) {
                if (!tiles::UseInstructionSet(level)) continue;
                for (int run = 0; run < 2; ++run) {
                    tiles::ImageSource source(picture, "memory");
                    const tiles::TilePalettes several{
                        palettes, tiles::ChooseTilePalettesAsDrawn(source, grid, palettes, {},
                                                                   matching, choice)};
                    tiles::ImageSource again(picture, "memory");
                    std::string data;
                    tiles::TileOutputs outputs;
                    outputs.dataInMemory = &data;
                    tiles::StreamTiles(again, grid, several, {}, outputs, {}, matching);
                    const std::string bytes(several.paletteOf.begin(), several.paletteOf.end());
                    if (first.empty()) first = bytes + data;
                    EXPECT_EQ(bytes + data, first)
                        << "dither " << int(dither) << " at " << tiles::InstructionSetName(level)
                        << ", run " << run;
                }
            }
        }
    tiles::UseInstructionSet(was);
}

}  // namespace
