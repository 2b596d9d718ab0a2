// The picture writers, checked by reading their output back with the loaders: a picture of odd
// size (rows need padding in BMP) must come back with every pixel its palette colour.
#include "tiles/write/picture_writer.h"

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
#include "tiles/read/picture_loader.h"
#include "tiles/write/output_file.h"

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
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

TEST(PictureFormat, ComesFromTheExtension) {
    for (const char* bmp : {"out.bmp", "OUT.BMP", "a/b.Bmp"})
        EXPECT_EQ(tiles::PictureFormatFor(bmp), tiles::PictureFormat::Bmp) << bmp;
    for (const char* png : {"out.png", "out", "out.bmp.png", "bmp"})
        EXPECT_EQ(tiles::PictureFormatFor(png), tiles::PictureFormat::Png) << png;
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
    const tiles::Palette palette = {tiles::Color{0x000000}, tiles::Color{0x3040F0},
                                    tiles::Color{0x3040F0}, tiles::Color{0xFFFFFF}};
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
                const tiles::Image back =
                    pipe ? tiles::DecodePicture(AsBytes(bytes), "pipe") : tiles::LoadPicture(path);
                const std::string name =
                    std::string(format == tiles::PictureFormat::Png ? "png" : "bmp") +
                    (pipe ? " pipe " : " file ") + std::to_string(width);
                ASSERT_EQ(back.Width(), width) << name;
                ASSERT_EQ(back.Height(), height) << name;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(back.Pixel(x, y), palette[FieldAt(rows, stride, x, y)])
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
