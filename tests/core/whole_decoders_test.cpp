// The decoders of the formats read whole (BMP, GIF, PNM, TGA) on what only they see: LZW,
// channel masks of any width, and hostile headers, palettes and runs, each refused before
// anything large is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "picture_test_helpers.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/picture_loader.h"

namespace {

using tiles::Color;
using tiles::Image;
using tiles::LoadError;
using tiles::MakeColor;
using Cause = tiles::LoadError::Cause;

const std::string kPictures = CORVANE_FIXTURES "/pictures/";

TEST(GifDecoder, FullCodeTableAndInterlacingGiveThePixelsOfThePng) {
    // 128 × 64 pixels of 256 colours: codes reach 12 bits and the table is cleared and refilled.
    const Image gif = tiles::LoadPicture(kPictures + "lzw.gif");
    const Image png = tiles::LoadPicture(kPictures + "lzw.png");
    ASSERT_EQ(gif.Width(), 128);
    ASSERT_EQ(gif.Height(), 64);
    EXPECT_TRUE(PixelsOf(gif) == PixelsOf(png));
}

TEST(GifDecoder, UncoveredPixelsTakeTheBackgroundAndTransparentOnesKeepTheirColour) {
    // A 3 × 2 image at (1, 1) on a 6 × 4 screen whose background is entry 2; entry 1 is
    // transparent. Entries: 0 red, 1 green, 2 blue, 3 grey.
    const tiles::Color r = MakeColor(200, 0, 0), g = MakeColor(0, 200, 0), b = MakeColor(0, 0, 200),
                       k = MakeColor(90, 90, 90);
    const std::vector<tiles::Color> expected = {b, b, b, b, b, b,  //
                                                b, r, g, k, b, b,  //
                                                b, g, r, k, b, b,  //
                                                b, b, b, b, b, b};
    EXPECT_EQ(PixelsOf(tiles::LoadPicture(kPictures + "frame.gif")), expected);
}

TEST(WholeDecoders, IndexedPicturesGiveTheirStoredPalette) {
    const auto palette = [](const char* file) {
        return tiles::OpenPicture(kPictures + file, {})->StoredPalette();
    };
    // pal8.bmp stores the 7 × 5 pattern's colours bottom row first: entry 0 is (0, 4).
    const std::vector<tiles::Rgba> bmp = palette("pal8.bmp");
    ASSERT_EQ(bmp.size(), 35u);
    EXPECT_EQ(bmp[0], tiles::MakeRgba(10, 205, 3));
    // Entry 1 of frame.gif is its transparent index.
    EXPECT_EQ(palette("frame.gif"),
              (std::vector<tiles::Rgba>{0xFF0000C8, 0x0000C800, 0xFFC80000, 0xFF5A5A5A}));
    EXPECT_EQ(palette("palette.tga"), (std::vector<tiles::Rgba>{0xFF000000, 0xFFFFFFFF}));
    EXPECT_TRUE(palette("rgb.tga").empty());
    EXPECT_TRUE(palette("rgb.ppm").empty());
}

// A BMP of width × 1 pixels, 32 bits with the masks given, after a Windows 3 header.
std::vector<std::uint8_t> MaskedBmp(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                    const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> b;
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t offset = 14 + 40 + 12;
    b.push_back('B'), b.push_back('M');
    put(offset + 4 * static_cast<std::uint32_t>(pixels.size()), 4), put(0, 4), put(offset, 4);
    put(40, 4), put(static_cast<std::uint32_t>(pixels.size()), 4), put(1, 4), put(1, 2);
    put(32, 2), put(3, 4);  // bits per pixel, BI_BITFIELDS
    for (int i = 0; i < 5; ++i) put(0, 4);
    put(red, 4), put(green, 4), put(blue, 4);
    for (std::uint32_t p : pixels) put(p, 4);
    return b;
}

TEST(BmpDecoder, TenBitChannelsAreScaledToEightBitsByRounding) {
    // 3/1023 is 0.75 of a step (not 0), 1020/1023 is 254.25 steps (not 255).
    auto px = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return (r << 20) | (g << 10) | b;
    };
    const auto bytes = MaskedBmp(0x3FF00000, 0x000FFC00, 0x000003FF,
                                 {px(3, 1020, 512), px(1023, 0, 1), px(511, 513, 2)});
    const Image image = tiles::DecodePicture(bytes, "ten-bit.bmp");
    EXPECT_EQ(PixelsOf(image),
              (std::vector<tiles::Color>{MakeColor(1, 254, 128), MakeColor(255, 0, 0),
                                         MakeColor(127, 128, 0)}));
}

TEST(BmpDecoder, AMaskThatIsNotOneRunOfBitsIsCorrupt) {
    const auto bytes = MaskedBmp(0x00FF00FF, 0x0000FF00, 0, {0});
    EXPECT_EQ(ErrorOf([&] { tiles::DecodePicture(bytes, "gappy.bmp"); }).cause, Cause::Corrupt);
}

struct Hostile {
    const char* file;
    Cause cause;
    const char* detail;  // a part of the detail that must be there
};

// Test output names a case by its file.
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.file;
}

class HostilePictures : public testing::TestWithParam<Hostile> {};

// Each file is a few dozen bytes; refused before any pixel is allocated.
TEST_P(HostilePictures, AreRefusedWithTheirReason) {
    const Hostile& c = GetParam();
    const LoadError e = ErrorOf([&] { tiles::LoadPicture(kPictures + c.file); });
    EXPECT_EQ(e.cause, c.cause) << e.describe();
    EXPECT_NE(e.detail.find(c.detail), std::string::npos) << e.detail;
}

// No prefix (the suite names the fixtures), so that the test names stay short.
INSTANTIATE_TEST_SUITE_P(
    , HostilePictures,
    testing::Values(
        // 16384 × 16384 claimed by 35 and 64 bytes: implausible for the file.
        Hostile{"bomb.gif", Cause::Corrupt, "16384 \u00d7 16384"},
        Hostile{"bomb-rle.bmp", Cause::Corrupt, "16384 \u00d7 16384"},
        Hostile{"bad-index.gif", Cause::Corrupt, "pixel uses palette entry 3 of 2"},
        Hostile{"bad-index.tga", Cause::Corrupt, "pixel uses palette entry 2 of 2"},
        Hostile{"run-off.tga", Cause::Corrupt, "the pixel data runs off the picture"}),
    [](const testing::TestParamInfo<Hostile>& row) {
        std::string name = row.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(WholeDecoders, TheMemoryBudgetIsCheckedBeforeDecoding) {
    // Each fixture is 7 × 5 pixels; the surface alone takes 4 bytes a pixel, and decoding
    // takes at most 8 bytes a pixel beside the file.
    for (const char* file :
         {"pal8.bmp", "rle8.bmp", "rgb.gif", "rgb.tga", "rgb-rle.tga", "rgb.ppm"}) {
        std::ifstream in(kPictures + file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        tiles::Limits tight;
        tight.memoryBudget = 4 * 35 - 1;
        const LoadError e = ErrorOf([&] { tiles::DecodePicture(bytes, file, tight); });
        EXPECT_EQ(e.cause, Cause::OverMemoryBudget) << file << ": " << e.describe();
        EXPECT_NE(e.describe().find("memory budget"), std::string::npos)
            << file << ": " << e.describe();

        tiles::Limits enough;
        enough.memoryBudget = 8 * 35 + bytes.size();
        EXPECT_EQ(tiles::DecodePicture(bytes, file, enough).Width(), 7) << file;
    }
}

}  // namespace
