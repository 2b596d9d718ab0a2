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
#include <thread>
#include <vector>

#include "random_pictures.h"
#include "tiles/errors.h"
#include "tiles/output_file.h"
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

// Packed rows of random 2-bit fields, pixel 0 in bits 0-1, unused fields of a last byte 0.
std::vector<std::uint8_t> RandomPackedRows(std::mt19937& rng, int width, int height,
                                           std::size_t stride) {
    std::vector<std::uint8_t> rows(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[stride * y + x / 4] |= static_cast<std::uint8_t>((rng() % 4) << (2 * (x % 4)));
    return rows;
}

int FieldAt(const std::vector<std::uint8_t>& rows, std::size_t stride, int x, int y) {
    return rows[stride * y + x / 4] >> (2 * (x % 4)) & 3;
}

// Everything a pipe delivers until its writer closes, read on a thread of its own.
struct PipeReader {
    PipeReader() {
        EXPECT_EQ(::pipe(fds), 0);
        thread = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, n);
        });
    }
    std::string Path() const { return "/dev/fd/" + std::to_string(fds[1]); }
    std::string Finish() {
        ::close(fds[1]);
        thread.join();
        ::close(fds[0]);
        return bytes;
    }
    int fds[2];
    std::string bytes;
    std::thread thread;
};

TEST_F(PictureWriterSave, PackedRowsComeBackInEveryFormatAndOutput) {
    // Colours 2 and 3 equal: each field still names its own entry.
    const tiles::Palette palette = {0x000000, 0x3040F0, 0x3040F0, 0xFFFFFF};
    std::mt19937 rng(31);
    for (auto format : {tiles::PictureFormat::Png, tiles::PictureFormat::Bmp}) {
        for (bool pipe : {false, true}) {
            for (auto [width, height] : {std::pair{17, 5}, std::pair{32, 40}, std::pair{1, 1}}) {
                const std::size_t stride = (width + 3) / 4 + 2;  // rows need not touch
                const auto rows = RandomPackedRows(rng, width, height, stride);
                const std::string path = (dir / "out").string();
                PipeReader reader;
                {
                    tiles::OutputSet set;
                    tiles::OutputFile& out = set.Add(pipe ? reader.Path() : path);
                    tiles::PackedPictureWriter writer(out, format, width, height, palette);
                    // Bands of uneven sizes, as the last band of a picture may be.
                    for (int y = 0, count = 3; y < height; y += count, count = 16)
                        writer.WriteRows(rows.data() + stride * y, stride,
                                         std::min(count, height - y));
                    writer.Finish();
                    set.Commit();
                }
                const std::string bytes = reader.Finish();
                const tiles::CImage back =
                    pipe ? tiles::DecodePicture(AsBytes(bytes), "pipe") : tiles::LoadPicture(path);
                const std::string name =
                    std::string(format == tiles::PictureFormat::Png ? "png" : "bmp") +
                    (pipe ? " pipe " : " file ") + std::to_string(width);
                ASSERT_EQ(back.GetWidth(), width) << name;
                ASSERT_EQ(back.GetHeight(), height) << name;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(back.GetPixel(x, y), palette[FieldAt(rows, stride, x, y)])
                            << name << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(PictureWriterSave, PackedWriterRefusesWhatItCannotWriteBeforeTheFirstByte) {
    const std::string path = (dir / "out.bmp").string();
    tiles::OutputSet set;
    tiles::OutputFile& out = set.Add(path);
    // More than 4 GiB of BMP rows.
    EXPECT_THROW(tiles::PackedPictureWriter(out, tiles::PictureFormat::Bmp, 1 << 30, 2,
                                            tiles::kDefaultPalette),
                 tiles::FileError);
    // A picture that ends before its last row is never finished.
    for (auto format : {tiles::PictureFormat::Png, tiles::PictureFormat::Bmp}) {
        tiles::PackedPictureWriter writer(out, format, 16, 3, tiles::kDefaultPalette);
        const std::uint8_t row[4] = {};
        writer.WriteRows(row, 0, 2);
        EXPECT_THROW(writer.Finish(), tiles::FileError);
        EXPECT_THROW(writer.WriteRows(row, 0, 2), tiles::FileError);
    }
}

}  // namespace
