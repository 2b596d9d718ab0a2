// Perceptual matching and dithering: OKLab against an independent reference, the nearest colour
// in OKLab with its tie order, flat patches that keep their mean colour, palette colours that
// stay themselves, transparent pixels that take no part, and the same bytes however the engine
// hands the rows over.
#include "tiles/convert/colour_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/oklab.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/read/image_source.h"

namespace {

using tiles::Color;
using tiles::Dither;
using tiles::MakeColor;
using tiles::Match;
using tiles::Matching;
using tiles::Palette;
using tiles::PaletteTable;
using tiles::Rgba;
using tiles::RowQuantizer;

// OKLab in double precision with the library's pow and cbrt, written from the published
// definition: a second opinion on the tables, the matrices and the roots.
struct RefLab {
    double L, a, b;
};

double RefLinear(int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

RefLab RefOklab(Color c) {
    const double r = RefLinear(tiles::RedOf(c)), g = RefLinear(tiles::GreenOf(c)),
                 b = RefLinear(tiles::BlueOf(c));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double RefDistance(Color p, Color q) {
    const RefLab x = RefOklab(p), y = RefOklab(q);
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) +
                     (x.b - y.b) * (x.b - y.b));
}

TEST(Oklab, AgreesWithTheReference) {
    struct Known {
        Color colour;
        double L, a, b;
    };
    // Published values for white, black and the sRGB primaries.
    for (const Known& k :
         {Known{MakeColor(255, 255, 255), 1.0, 0.0, 0.0}, Known{MakeColor(0, 0, 0), 0.0, 0.0, 0.0},
          Known{MakeColor(255, 0, 0), 0.627955, 0.224863, 0.125846},
          Known{MakeColor(0, 255, 0), 0.866440, -0.233888, 0.179498},
          Known{MakeColor(0, 0, 255), 0.452014, -0.032457, -0.311528}}) {
        const tiles::Lab lab = tiles::OklabOf(k.colour);
        EXPECT_NEAR(lab.L, k.L, 1e-4);
        EXPECT_NEAR(lab.a, k.a, 1e-4);
        EXPECT_NEAR(lab.b, k.b, 1e-4);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const Color c = testing_support::RandomColor(rng, false);
        const tiles::Lab lab = tiles::OklabOf(c);
        const RefLab ref = RefOklab(c);
        ASSERT_NEAR(lab.L, ref.L, 2e-6);
        ASSERT_NEAR(lab.a, ref.a, 2e-6);
        ASSERT_NEAR(lab.b, ref.b, 2e-6);
        // And back: every colour survives the way to OKLab and back.
        ASSERT_EQ(tiles::ColorOfLinear(tiles::LinearOf(lab)), c);
    }
    for (int c = 0; c < 256; ++c) ASSERT_NEAR(tiles::LinearOf(c), RefLinear(c), 1e-7) << c;
    for (int c = 0; c < 256; ++c) ASSERT_NEAR(tiles::EncodedOf(tiles::LinearOf(c)), c, 0.01) << c;
}

TEST(OklabMatch, NearestInOklabWithLowestIndexOnTies) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const Palette palette = testing_support::RandomPalette(rng, false);
        RowQuantizer quantizer(PaletteTable(palette), {Match::Oklab}, 1);
        for (int i = 0; i < 100; ++i) {
            const Color c = testing_support::RandomColor(rng, false);
            const int k = quantizer.IndexOf(tiles::OpaquePixel(c));
            for (int j = 0; j < 4; ++j)
                ASSERT_LE(RefDistance(c, palette[k]), RefDistance(c, palette[j]) + 1e-5);
        }
    }
    // Equal colours: the lowest index, and never the transparent one.
    const Color a = MakeColor(10, 20, 30), b = MakeColor(200, 100, 50);
    const RowQuantizer twice(PaletteTable({a, b, a, b}), {Match::Oklab}, 1);
    EXPECT_EQ(twice.IndexOf(tiles::OpaquePixel(a)), 0);
    EXPECT_EQ(twice.IndexOf(tiles::OpaquePixel(b)), 1);
    const RowQuantizer skip(PaletteTable({a, b, a, b}, {0, 1}), {Match::Oklab}, 1);
    EXPECT_EQ(skip.IndexOf(tiles::OpaquePixel(a)), 2);
    EXPECT_EQ(skip.IndexOf(tiles::MakeRgba(0, 0, 0, 0)), 0);
}

// Rows of pixels quantised in order; the indexes, a byte a pixel.
std::vector<int> Quantize(const std::vector<Rgba>& pixels, int width, const Palette& palette,
                          const Matching& matching, const tiles::Transparency& rule = {}) {
    RowQuantizer quantizer(PaletteTable(palette, rule), matching, std::size_t(width));
    std::vector<int> indexes;
    std::vector<std::uint8_t> packed((width + 3) / 4);
    for (std::size_t y = 0; y * width < pixels.size(); ++y) {
        quantizer.PackRow(pixels.data() + y * width, packed.data());
        for (int x = 0; x < width; ++x) indexes.push_back(packed[x / 4] >> (2 * (x % 4)) & 3);
    }
    return indexes;
}

TEST(OklabMatch, RememberedColoursGiveTheSameIndexes) {
    // More colours than the quantiser remembers, many of them twice.
    std::mt19937 rng(3);
    const Palette palette = testing_support::RandomPalette(rng, false);
    std::vector<Rgba> pixels;
    for (int i = 0; i < 300000; ++i)
        pixels.push_back(tiles::OpaquePixel(testing_support::RandomColor(rng, i % 2 == 0)));
    const std::vector<int> indexes = Quantize(pixels, 1000, palette, {Match::Oklab});
    const RowQuantizer plain(PaletteTable(palette), {Match::Oklab}, 1);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(indexes[i], plain.IndexOf(pixels[i])) << i;
}

const char* DitherName(Dither d) {
    switch (d) {
        case Dither::None:
            return "none";
        case Dither::FloydSteinberg:
            return "floyd_steinberg";
        case Dither::Atkinson:
            return "atkinson";
        case Dither::Ordered:
            return "ordered";
    }
    return "?";
}

struct DitherCase {
    Dither dither;
    Match match;
};

void PrintTo(const DitherCase& c, std::ostream* os) {
    *os << DitherName(c.dither) << (c.match == Match::Oklab ? " oklab" : " rgb");
}

class Dithering : public testing::TestWithParam<DitherCase> {
  protected:
    Matching Settings(int strength = 100) const {
        return {GetParam().match, GetParam().dither, strength};
    }
};

// The mean colour in linear light of quantised pixels.
tiles::Linear MeanOf(const std::vector<int>& indexes, const Palette& palette) {
    double mean[3] = {};
    for (int k : indexes) {
        const tiles::Linear l = tiles::LinearOf(palette[k]);
        mean[0] += l.r / indexes.size();
        mean[1] += l.g / indexes.size();
        mean[2] += l.b / indexes.size();
    }
    return {float(mean[0]), float(mean[1]), float(mean[2])};
}

// The mean in linear light of a flat patch after dithering is the patch's colour, for colours
// that mixes of the palette reach. Atkinson drops a quarter of every error, which washes out
// light and dark tones by design: it is held to a mid-tone.
TEST_P(Dithering, FlatPatchesKeepTheirMeanColour) {
    const Palette palette = {MakeColor(255, 255, 255), MakeColor(255, 0, 0), MakeColor(0, 0, 255),
                             MakeColor(0, 0, 0)};
    const bool atkinson = GetParam().dither == Dither::Atkinson;
    const double tolerance = atkinson ? 0.08 : 0.01;
    const std::vector<Color> colours =
        atkinson ? std::vector<Color>{MakeColor(128, 128, 128)}
                 : std::vector<Color>{MakeColor(128, 128, 128), MakeColor(40, 40, 40),
                                      MakeColor(200, 200, 200), MakeColor(180, 0, 0),
                                      MakeColor(0, 0, 90)};
    for (const Color c : colours) {
        constexpr int kSide = 64;
        const std::vector<Rgba> patch(kSide * kSide, tiles::OpaquePixel(c));
        const tiles::Linear mean = MeanOf(Quantize(patch, kSide, palette, Settings()), palette);
        const tiles::Linear want = tiles::LinearOf(c);
        EXPECT_NEAR(mean.r, want.r, tolerance) << std::hex << tiles::BitsOf(c);
        EXPECT_NEAR(mean.g, want.g, tolerance) << std::hex << tiles::BitsOf(c);
        EXPECT_NEAR(mean.b, want.b, tolerance) << std::hex << tiles::BitsOf(c);
    }
}

// A light grey just below white, between white and black: its mix would be a few lone black
// dots on white, so it stays white. Between white and a light grey (no specks: the two are
// near each other) the same colour is mixed and keeps its mean.
TEST(DitheringSpecks, ANearColourBetweenFarOnesStaysFlat) {
    const Color light = MakeColor(235, 235, 235);
    const std::vector<Rgba> patch(48 * 48, tiles::OpaquePixel(light));
    for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson}) {
        const Palette far = {MakeColor(255, 255, 255), MakeColor(255, 0, 0), MakeColor(0, 0, 255),
                             MakeColor(0, 0, 0)};
        for (int k : Quantize(patch, 48, far, {Match::Rgb, dither})) ASSERT_EQ(k, 0);
        const Palette near = {MakeColor(255, 255, 255), MakeColor(215, 215, 215),
                              MakeColor(0, 0, 255), MakeColor(0, 0, 0)};
        const std::vector<int> mixed = Quantize(patch, 48, near, {Match::Rgb, dither, 100});
        EXPECT_GT(std::count(mixed.begin(), mixed.end(), 1), 48 * 48 / 4) << DitherName(dither);
        if (dither == Dither::FloydSteinberg) {
            EXPECT_NEAR(MeanOf(mixed, near).g, tiles::LinearOf(light).g, 0.01);
        }
    }
}

// Hard edges in flat pictures: no error crosses them. A palette colour beside a patch that is
// quantised with error diffusion (a magenta that no mix of the palette reaches, and so leaves
// much error over) stays
// itself to the last pixel, whichever side the rows come from, though the error would turn it
// into the purple next to it; a line of one pixel through the patch stays a line.
TEST(DitheringEdges, AHardEdgeTakesNoDotsFromAcrossIt) {
    const Palette palette = {MakeColor(255, 255, 255), MakeColor(170, 60, 200),
                             MakeColor(120, 40, 150), MakeColor(0, 0, 0)};
    const Rgba plum = tiles::OpaquePixel(palette[2]);
    const Rgba magenta = tiles::MakeRgba(202, 3, 230);
    constexpr int kWidth = 40, kHeight = 40;
    for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson})
        for (int layout = 0; layout < 3; ++layout) {
            // 0: the plum right of the patch; 1: below it; 2: a plum line of one pixel down the
            // middle of the patch.
            auto plumAt = [&](int x, int y) {
                return layout == 0 ? x >= kWidth / 2 : layout == 1 ? y >= kHeight / 2 : x == 17;
            };
            std::vector<Rgba> pixels(kWidth * kHeight, magenta);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (plumAt(x, y)) pixels[y * kWidth + x] = plum;
            const std::vector<int> indexes =
                Quantize(pixels, kWidth, palette, {Match::Rgb, dither, 100});
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    if (plumAt(x, y)) {
                        ASSERT_EQ(indexes[y * kWidth + x], 2) << DitherName(dither) << " layout "
                                                              << layout << " at " << x << "," << y;
                    }
                }
        }
}

TEST_P(Dithering, PaletteColoursStayThemselves) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        const Palette palette = testing_support::RandomPalette(rng, false);
        for (int k = 0; k < 4; ++k) {
            const std::vector<Rgba> patch(24 * 19, tiles::OpaquePixel(palette[k]));
            const int stored = PaletteTable(palette).StoredIndex(k);
            for (int index : Quantize(patch, 24, palette, Settings())) ASSERT_EQ(index, stored);
        }
    }
}

// What is stored under a transparent pixel does not reach its neighbours.
TEST_P(Dithering, TransparentPixelsTakeTheirIndexAndNoPart) {
    const Palette palette = {MakeColor(255, 255, 255), MakeColor(170, 170, 170),
                             MakeColor(85, 85, 85), MakeColor(0, 0, 0)};
    std::mt19937 rng(9);
    std::vector<Rgba> a, b;
    std::vector<bool> clear;
    for (int i = 0; i < 40 * 30; ++i) {
        const bool transparent = rng() % 3 == 0;
        const int grey = int(rng() % 256);
        clear.push_back(transparent);
        a.push_back(transparent ? tiles::MakeRgba(255, 0, 0, 0)
                                : tiles::MakeRgba(grey, grey, grey));
        b.push_back(transparent ? tiles::MakeRgba(0, 255, 9, 0) : a.back());
    }
    const tiles::Transparency rule{2, 1};
    const std::vector<int> x = Quantize(a, 40, palette, Settings(), rule);
    EXPECT_EQ(x, Quantize(b, 40, palette, Settings(), rule));
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i] == 2, bool(clear[i])) << i;
}

TEST_P(Dithering, NoStrengthIsNoDithering) {
    std::mt19937 rng(13);
    const tiles::Image picture = testing_support::RandomPicture(rng, 33, 17, false);
    std::vector<Rgba> pixels;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) pixels.push_back(tiles::OpaquePixel(picture.Pixel(x, y)));
    const Palette palette = testing_support::RandomPalette(rng, false);
    EXPECT_EQ(Quantize(pixels, 33, palette, Settings(0)),
              Quantize(pixels, 33, palette, {GetParam().match, Dither::None, 100}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Dithering,
                         testing::Values(DitherCase{Dither::FloydSteinberg, Match::Rgb},
                                         DitherCase{Dither::FloydSteinberg, Match::Oklab},
                                         DitherCase{Dither::Atkinson, Match::Rgb},
                                         DitherCase{Dither::Atkinson, Match::Oklab},
                                         DitherCase{Dither::Ordered, Match::Rgb},
                                         DitherCase{Dither::Ordered, Match::Oklab}),
                         [](const testing::TestParamInfo<DitherCase>& row) {
                             return std::string(DitherName(row.param.dither)) +
                                    (row.param.match == Match::Oklab ? "_oklab" : "_rgb");
                         });

// Error diffusion carries error from row to row: the bytes must not depend on how the engine
// batches, reads or threads the rows, nor on the order the tiles are written in.
TEST(DitheringEngine, SameBytesHoweverTheRowsComeIn) {
    std::mt19937 rng(17);
    const tiles::Image picture = testing_support::RandomPicture(rng, 70, 83, false);
    const Palette palette = testing_support::RandomPalette(rng, false);
    for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
        std::vector<Rgba> pixels;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(tiles::OpaquePixel(picture.Pixel(x, y)));
        const Matching matching{Match::Oklab, dither, 80};
        const std::vector<int> expected = Quantize(pixels, 64, palette, matching);
        for (bool threads : {false, true})
            for (int bands : {0, 1, 3}) {
                tiles::ImageSource source(picture, "memory");
                std::string data;
                tiles::TileOutputs outputs;
                outputs.dataInMemory = &data;
                tiles::StreamSettings settings;
                settings.threads = threads;
                settings.bandsPerRead = settings.bandsPerWrite = bands;
                // 4 × 6 tiles: the picture's right columns and its last rows are cut off.
                tiles::StreamTiles(source, {4, 5, tiles::RasterOrder::YThenX},
                                   PaletteTable(palette), outputs, settings, matching);
                ASSERT_EQ(data.size(), 20u * 64);
                for (int y = 0; y < 80; ++y)
                    for (int x = 0; x < 64; ++x) {
                        // Walked Y then X: tile (x / 16, y / 16) is number x / 16 · 5 + y / 16.
                        const std::size_t tile = std::size_t(x / 16) * 5 + y / 16;
                        const auto byte =
                            std::uint8_t(data[tile * 64 + (y % 16) * 4 + (x % 16) / 4]);
                        ASSERT_EQ(byte >> (2 * (x % 4)) & 3, expected[std::size_t(y) * 64 + x])
                            << DitherName(dither) << " threads " << threads << " bands " << bands
                            << " at " << x << "," << y;
                    }
            }
    }
}

// The same bytes at every instruction-set level and run after run: the dithering is in whole
// numbers, whatever the kernels around it use.
TEST(DitheringEngine, SameBytesAtEveryLevelAndEveryRun) {
    std::mt19937 rng(19);
    // Wide enough for a row to be walked as two runs.
    const tiles::Image picture = testing_support::RandomPicture(rng, 300, 40, false);
    const Palette palette = testing_support::RandomPalette(rng, false);
    const tiles::InstructionSet was = tiles::ActiveInstructionSet();
    for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
        std::string first;
        for (tiles::InstructionSet level :
             {tiles::InstructionSet::Baseline, tiles::InstructionSet::Avx2,
              tiles::InstructionSet::Avx512}) {
            if (!tiles::UseInstructionSet(level)) continue;
            for (int run = 0; run < 2; ++run) {
                tiles::ImageSource source(picture, "memory");
                std::string data;
                tiles::TileOutputs outputs;
                outputs.dataInMemory = &data;
                tiles::StreamTiles(source, {19, 3}, PaletteTable(palette), outputs, {},
                                   {Match::Oklab, dither});
                if (first.empty()) first = data;
                EXPECT_EQ(data, first) << DitherName(dither) << " at "
                                       << tiles::InstructionSetName(level) << ", run " << run;
            }
        }
    }
    tiles::UseInstructionSet(was);
}

// Narrow rows: the error that goes past an edge is dropped, never written outside the row.
TEST(DitheringEngine, RowsOfOneAndTwoPixels) {
    const Palette palette = {MakeColor(255, 255, 255), MakeColor(0, 0, 0), MakeColor(255, 0, 0),
                             MakeColor(0, 0, 255)};
    for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson})
        for (int width : {1, 2}) {
            const std::vector<Rgba> pixels(width * 50, tiles::MakeRgba(180, 180, 180));
            const std::vector<int> indexes = Quantize(pixels, width, palette, {Match::Rgb, dither});
            int white = 0;
            for (int k : indexes) white += k == 0;
            EXPECT_GT(white, 0) << DitherName(dither) << " width " << width;
            EXPECT_LT(white, int(indexes.size())) << DitherName(dither) << " width " << width;
        }
}

}  // namespace
