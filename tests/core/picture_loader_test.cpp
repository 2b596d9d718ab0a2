// The picture loaders on the small fixtures in fixtures/pictures (made by
// fixtures/make_fixtures.sh): exact pixels for the lossless formats, close colours for JPEG,
// and a clear LoadError, never a crash or a filled-in picture, for files that are cut short,
// too large or not pictures at all.
#include "tiles/read/picture_loader.h"
#include "picture_test_helpers.h"
#include "tests/support/picture_files.h"
#include "tiles/write/picture_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using tiles::Color;
using tiles::Image;
using tiles::LoadError;
using Cause = tiles::LoadError::Cause;

const std::string kPictures = CORVANE_FIXTURES "/pictures/";

std::vector<std::uint8_t> ReadFixture(const std::string& file) {
    std::ifstream in(kPictures + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 7 × 5 test pattern that make_pictures.py writes: 35 distinct colours.
tiles::Color Pattern(int x, int y) {
    return tiles::MakeColor(30 * x + 10, 50 * y + 5, 17 * x * y + 3);
}

std::vector<tiles::Color> PatternPixels() {
    std::vector<tiles::Color> pixels;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) pixels.push_back(Pattern(x, y));
    return pixels;
}

std::string TestName(std::string file) {
    std::replace_if(
        file.begin(), file.end(), [](char c) { return !std::isalnum(c); }, '_');
    return file;
}

// ---- Lossless formats: exact pixels ----

struct Exact {
    const char* file;
    int width;
    int height;
    std::vector<tiles::Color> pixels;
};

// Test output names a case by its file, not by its bytes.
void PrintTo(const Exact& c, std::ostream* os) {
    *os << c.file;
}

class PictureLoaderExact : public testing::TestWithParam<Exact> {};

TEST_P(PictureLoaderExact, GivesThePixelsAsStored) {
    const Exact& c = GetParam();
    const Image image = tiles::LoadPicture(kPictures + c.file);
    ASSERT_EQ(image.Width(), c.width);
    ASSERT_EQ(image.Height(), c.height);
    const std::vector<tiles::Color> pixels = PixelsOf(image);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(pixels[i], c.pixels[i]) << "at x " << i % c.width << ", y " << i / c.width;
    }
}

// No prefix (the suite names the fixtures), so that the test names stay short.
INSTANTIATE_TEST_SUITE_P(
    , PictureLoaderExact,
    testing::Values(
        // The same pattern in every lossless layout: orientation, padding, palettes, RLE,
        // interlacing and alpha all come out the same.
        Exact{"rgb.png", 7, 5, PatternPixels()}, Exact{"rgb-interlaced.png", 7, 5, PatternPixels()},
        Exact{"rgba.png", 7, 5, PatternPixels()},  // alpha 0 keeps its colour
        Exact{"rgb.bmp", 7, 5, PatternPixels()}, Exact{"rgb-topdown.bmp", 7, 5, PatternPixels()},
        Exact{"pal8.bmp", 7, 5, PatternPixels()}, Exact{"rle8.bmp", 7, 5, PatternPixels()},
        Exact{"rgb.gif", 7, 5, PatternPixels()}, Exact{"rgb.tga", 7, 5, PatternPixels()},
        Exact{"rgb-rle.tga", 7, 5, PatternPixels()}, Exact{"rgb.ppm", 7, 5, PatternPixels()},
        Exact{"png-named.bmp", 7, 5, PatternPixels()},  // content, not name, decides
        // Grey becomes RGB; the grey value that tRNS makes transparent keeps its colour.
        Exact{"grey.png",
              4,
              1,
              {tiles::MakeColor(0, 0, 0), tiles::MakeColor(0x41, 0x41, 0x41),
               tiles::MakeColor(0x80, 0x80, 0x80), tiles::MakeColor(0xFF, 0xFF, 0xFF)}},
        // 16-bit samples keep their high byte, never rounded up by the low one.
        Exact{"rgb16.png",
              2,
              1,
              {tiles::MakeColor(0x12, 0x34, 0x56), tiles::MakeColor(0xFF, 0x00, 0x7F)}},
        // Palette entry 1 is fully transparent in tRNS and still gives its colour.
        Exact{"palette.png",
              4,
              1,
              {tiles::MakeColor(200, 10, 20), tiles::MakeColor(30, 220, 40),
               tiles::MakeColor(50, 60, 230), tiles::MakeColor(250, 250, 5)}}),
    [](const testing::TestParamInfo<Exact>& row) { return TestName(row.param.file); });

// ---- JPEG: close colours ----

struct Quadrant {
    int r, g, b;
};

// Flat 8 × 8 quadrants: top left, top right, bottom left, bottom right.
struct Jpeg {
    const char* file;
    std::array<Quadrant, 4> quadrants;
};

constexpr std::array<Quadrant, 4> kColours = {
    {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {250, 250, 250}}};
constexpr std::array<Quadrant, 4> kGreys = {
    {{30, 30, 30}, {100, 100, 100}, {170, 170, 170}, {240, 240, 240}}};

void PrintTo(const Jpeg& c, std::ostream* os) {
    *os << c.file;
}

class PictureLoaderJpeg : public testing::TestWithParam<Jpeg> {};

TEST_P(PictureLoaderJpeg, GivesColoursCloseToTheOriginal) {
    const Image image = tiles::LoadPicture(kPictures + GetParam().file);
    ASSERT_EQ(image.Width(), 16);
    ASSERT_EQ(image.Height(), 16);
    constexpr int kTolerance = 10;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Quadrant q = GetParam().quadrants[(y / 8) * 2 + x / 8];
            const tiles::Color p = image.Pixel(x, y);
            ASSERT_LE(std::abs(tiles::RedOf(p) - q.r), kTolerance) << x << ", " << y;
            ASSERT_LE(std::abs(tiles::GreenOf(p) - q.g), kTolerance) << x << ", " << y;
            ASSERT_LE(std::abs(tiles::BlueOf(p) - q.b), kTolerance) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PictureLoaderJpeg,
    testing::Values(Jpeg{"quadrants.jpg", kColours}, Jpeg{"quadrants-progressive.jpg", kColours},
                    Jpeg{"quadrants-grey.jpg", kGreys}, Jpeg{"quadrants-cmyk.jpg", kColours}),
    [](const testing::TestParamInfo<Jpeg>& row) { return TestName(row.param.file); });

// ---- Every readable fixture: limit and damage ----

class PictureLoaderAnyFormat : public testing::TestWithParam<const char*> {};

// The size check comes before decoding in every format, and the refusal names the size and
// the limit.
TEST_P(PictureLoaderAnyFormat, RefusesOnePixelOverTheLimit) {
    const std::vector<std::uint8_t> bytes = ReadFixture(GetParam());
    const Image image = tiles::DecodePicture(bytes, GetParam());
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(image.Width()) * static_cast<std::uint64_t>(image.Height());

    const tiles::Limits tight{pixels - 1};
    const LoadError e = ErrorOf([&] { tiles::DecodePicture(bytes, GetParam(), tight); });
    EXPECT_EQ(e.cause, Cause::TooLarge);
    EXPECT_EQ(e.detail, tiles::DescribeOverLimit(image.Width(), image.Height(), tight));
    EXPECT_EQ(e.path, GetParam());

    EXPECT_EQ(PixelsOf(tiles::DecodePicture(bytes, GetParam(), tiles::Limits{pixels})),
              PixelsOf(image));
}

// A file cut anywhere either fails with LoadError or, when only a tail that holds no pixels is
// missing, gives the same picture: never one with filled-in pixels.
TEST_P(PictureLoaderAnyFormat, CutShortFailsOrLosesNothing) {
    const std::vector<std::uint8_t> bytes = ReadFixture(GetParam());
    const std::vector<tiles::Color> whole = PixelsOf(tiles::DecodePicture(bytes, GetParam()));
    std::string wrong;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        try {
            const Image image = tiles::DecodePicture(
                std::span<const std::uint8_t>(bytes.data(), length), GetParam());
            if (PixelsOf(image) != whole) wrong += " " + std::to_string(length);
        } catch (const LoadError&) {
        }
    }
    EXPECT_EQ(wrong, "") << "lengths that decoded to other pixels";

    // Cut in half, the file is still recognised and the damage is named.
    const LoadError half = ErrorOf([&] {
        tiles::DecodePicture(std::span<const std::uint8_t>(bytes.data(), bytes.size() / 2),
                             GetParam());
    });
    EXPECT_TRUE(half.cause == Cause::Truncated || half.cause == Cause::Corrupt) << half.describe();
}

INSTANTIATE_TEST_SUITE_P(
    , PictureLoaderAnyFormat,
    testing::Values("rgb.png", "rgb-interlaced.png", "rgba.png", "grey.png", "rgb16.png",
                    "palette.png", "rgb.bmp", "rgb-topdown.bmp", "pal8.bmp", "rle8.bmp", "rgb.gif",
                    "frame.gif", "lzw.gif", "rgb.tga", "rgb-rle.tga", "rgb.ppm", "quadrants.jpg",
                    "quadrants-progressive.jpg", "quadrants-grey.jpg", "quadrants-cmyk.jpg"),
    [](const testing::TestParamInfo<const char*>& row) { return TestName(row.param); });

// ---- Refusals ----

struct Refusal {
    const char* what;
    std::string path;
    Cause cause;
    std::string detail;  // a part of the detail that must be there
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.what;
}

class PictureLoaderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(PictureLoaderRefuses, WithTheCauseAndDetail) {
    const Refusal& c = GetParam();
    const LoadError e = ErrorOf([&] { tiles::LoadPicture(c.path); });
    EXPECT_EQ(e.cause, c.cause) << e.what();
    EXPECT_NE(e.detail.find(c.detail), std::string::npos) << e.detail;
    EXPECT_EQ(e.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PictureLoaderRefuses,
    testing::Values(Refusal{"Missing", kPictures + "no-such-file.png", Cause::Missing, ""},
                    Refusal{"Folder", kPictures, Cause::Unreadable, ""},
                    // Headers that promise 70000 × 70000 pixels in files of a few dozen bytes:
                    // refused from the header alone, before anything is allocated (an attempt to
                    // allocate would fail with "not enough memory" instead).
                    Refusal{"HugePng", kPictures + "huge.png", Cause::TooLarge,
                            "70000 \u00d7 70000 pixels, over the limit of 268435456 pixels"},
                    Refusal{"HugeBmp", kPictures + "huge.bmp", Cause::TooLarge,
                            "70000 \u00d7 70000 pixels, over the limit of 268435456 pixels"},
                    Refusal{"PlainTextPnm", kPictures + "plain.ppm", Cause::Unsupported, "P3"}),
    [](const testing::TestParamInfo<Refusal>& row) { return std::string(row.param.what); });

TEST(PictureLoaderContent, BytesOfNoKnownFormatAreUnknownType) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(300);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(ErrorOf([&] { tiles::DecodePicture(noise, "noise"); }).cause, Cause::UnknownType);
    EXPECT_EQ(ErrorOf([&] { tiles::DecodePicture({}, "empty"); }).cause, Cause::UnknownType);
}

TEST(PictureLoaderContent, JpegFrameOverTheLimitIsRefusedBeforeDecoding) {
    // The frame header holds height then width, both 16-bit, five bytes after the marker.
    std::vector<std::uint8_t> bytes = ReadFixture("quadrants.jpg");
    const std::uint8_t marker[] = {0xFF, 0xC0};
    auto sof = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, bytes.end());
    for (int i : {5, 6, 7, 8}) sof[i] = i % 2 ? 0xFD : 0xE8;  // 65000 = 0xFDE8
    const LoadError e = ErrorOf([&] { tiles::DecodePicture(bytes, "big.jpg"); });
    EXPECT_EQ(e.cause, Cause::TooLarge);
    EXPECT_EQ(e.detail, tiles::DescribeOverLimit(65000, 65000, {}));
}

TEST(PictureLoaderContent, ProgressiveJpegWithEndlessScansIsRefused) {
    // The first scan of the progressive fixture, repeated: each copy is a scan of its own.
    const std::vector<std::uint8_t> bytes = ReadFixture("quadrants-progressive.jpg");
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto first = std::search(bytes.begin(), bytes.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(first, bytes.end());
    auto end = first + 2;
    while (end + 1 < bytes.end() &&
           !(end[0] == 0xFF && end[1] != 0x00 && (end[1] < 0xD0 || end[1] > 0xD7)))
        ++end;
    std::vector<std::uint8_t> endless(bytes.begin(), first);
    for (int i = 0; i < 1100; ++i) endless.insert(endless.end(), first, end);
    endless.insert(endless.end(), {0xFF, 0xD9});

    const LoadError e = ErrorOf([&] { tiles::DecodePicture(endless, "endless.jpg"); });
    EXPECT_EQ(e.cause, Cause::Corrupt);
    EXPECT_NE(e.detail.find("scans"), std::string::npos) << e.detail;
}

TEST(PictureLoaderContent, ZeroSidesAreCorrupt) {
    // rgb.bmp with its height, a 32-bit field at offset 22, set to 0.
    std::vector<std::uint8_t> bmp = ReadFixture("rgb.bmp");
    std::fill(bmp.begin() + 22, bmp.begin() + 26, 0);
    EXPECT_EQ(ErrorOf([&] { tiles::DecodePicture(bmp, "flat.bmp"); }).cause, Cause::Corrupt);
}

// ---- Progress and cancelling ----

// A load tells its progress as it reads, and what the progress throws stops it there and reaches
// the caller as it was thrown, not as a load error: nothing was wrong with the file.
TEST(PictureLoaderProgress, IsToldAsRowsArriveAndStopsWhereItThrows) {
    struct Stop {};
    const tiles::Image tall(20, 100);
    char folder[] = "/tmp/corvane-progress-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string png = std::string(folder) + "/tall.png";
    {
        const std::string bytes = testing_support::EncodePng(tall);
        std::ofstream(png, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    }

    std::vector<int> rows;
    const tiles::Image image = tiles::LoadPicture(png, {}, [&](int done, int height) {
        EXPECT_EQ(height, 100);
        rows.push_back(done);
    });
    EXPECT_EQ(image.Height(), 100);
    EXPECT_EQ(rows, (std::vector<int>{16, 32, 48, 64, 80, 96, 100}));

    rows.clear();
    EXPECT_THROW(tiles::LoadPicture(png, {},
                                    [&](int done, int) {
                                        rows.push_back(done);
                                        if (rows.size() == 2) throw Stop{};
                                    }),
                 Stop);
    EXPECT_EQ(rows.size(), 2u);

    // A picture decoded whole is told once, at its end.
    rows.clear();
    tiles::LoadPicture(kPictures + "rgb.gif", {}, [&](int done, int) { rows.push_back(done); });
    EXPECT_EQ(rows, (std::vector<int>{5}));
    std::remove(png.c_str());
    ::rmdir(folder);
}

}  // namespace
