// The writers, checked by reading their output back with the loaders: a picture of odd size
// (rows need padding in BMP) must come back with every pixel unchanged.
#include "tiles/picture_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "tiles/errors.h"
#include "tiles/picture_loader.h"

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

tiles::CImage OddPicture() {
    std::mt19937 rng(17);
    return testing_support::RandomPicture(rng, 17, 5, false);
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

TEST(PictureWriter, PngAndBmpRoundTripEveryPixel) {
    const tiles::CImage picture = OddPicture();
    for (const std::string& file : {tiles::EncodePng(picture), tiles::EncodeBmp(picture)}) {
        const tiles::CImage back = tiles::DecodePicture(AsBytes(file), "round trip");
        EXPECT_TRUE(testing_support::SamePixels(back, picture)) << file.substr(0, 2);
    }
}

TEST(PictureWriter, FewColoursGoIntoAnIndexedPngThatRoundTrips) {
    // Counts around each index size (1, 2, 4 and 8 bits); odd widths test the packing.
    std::mt19937 rng(23);
    for (int count : {1, 2, 3, 4, 5, 16, 17, 256, 257}) {
        std::vector<tiles::COLORREF> colors;
        for (int k = 0; k < count; ++k) colors.push_back(testing_support::RandomColor(rng, false));
        tiles::CImage picture;
        picture.Create(41, 7, 24);  // room for every colour at least once
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 41; ++x) picture.SetPixel(x, y, colors[(y * 41 + x) % count]);
        const std::string png = tiles::EncodePng(picture);
        const tiles::CImage back = tiles::DecodePicture(AsBytes(png), "indexed");
        EXPECT_TRUE(testing_support::SamePixels(back, picture)) << count << " colours";
        EXPECT_EQ(static_cast<std::uint8_t>(png[25]), count <= 256 ? 3 : 2) << count;
    }
}

TEST(PictureWriter, BmpIs24BitBottomUpWithPaddedRows) {
    const std::string bmp = tiles::EncodeBmp(OddPicture());
    constexpr std::size_t kStride = 52;  // 17 × 3 bytes, padded to a multiple of 4
    ASSERT_EQ(bmp.size(), 54 + kStride * 5);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 10), 54u);                           // pixels right after the headers
    EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 22)), 5);  // positive: bottom row first
    EXPECT_EQ(static_cast<std::uint8_t>(bmp[28]), 24);
}

TEST(PictureWriter, EmptyPictureIsRefused) {
    const tiles::CImage empty;
    EXPECT_THROW(tiles::EncodePng(empty), tiles::FileError);
    EXPECT_THROW(tiles::EncodeBmp(empty), tiles::FileError);
}

class PictureWriterSave : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/corvane-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(PictureWriterSave, ChoosesTheFormatByExtension) {
    const tiles::CImage picture = OddPicture();
    struct Case {
        const char* file;
        std::string magic;
    };
    for (const Case& c : {Case{"out.bmp", "BM"}, Case{"OUT.BMP", "BM"}, Case{"out.png", "\x89PNG"},
                          Case{"out", "\x89PNG"}, Case{"out.bmp.png", "\x89PNG"}}) {
        const std::string path = (dir / c.file).string();
        tiles::SavePicture(path, picture);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.file;
        EXPECT_TRUE(testing_support::SamePixels(tiles::LoadPicture(path), picture)) << c.file;
    }
}

TEST_F(PictureWriterSave, EmptyPictureLeavesNoFile) {
    const fs::path path = dir / "empty.png";
    EXPECT_THROW(tiles::SavePicture(path.string(), tiles::CImage()), tiles::FileError);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
