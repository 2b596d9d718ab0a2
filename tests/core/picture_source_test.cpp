// The row sources: the same rows as the whole-picture loader however they are asked for, from
// files, memory, pipes and standard input, and special files refused before they are read.
#include "tiles/read/open_picture.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "picture_test_helpers.h"
#include "tests/support/picture_files.h"
#include "tiles/read/picture_loader.h"

namespace {

using tiles::LoadError;
using tiles::Rgba;
using Cause = tiles::LoadError::Cause;

const std::string kPictures = CORVANE_FIXTURES "/pictures/";

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row of the source, asked for in steps of `step` rows.
std::vector<Rgba> RowsOf(tiles::PictureSource& source, int step) {
    std::vector<Rgba> pixels(static_cast<std::size_t>(source.Width()) * source.Height());
    for (int y = 0; y < source.Height(); y += step) {
        const int rows = std::min(step, source.Height() - y);
        source.ReadRows(rows, pixels.data() + static_cast<std::size_t>(y) * source.Width());
    }
    EXPECT_EQ(source.RowsLeft(), 0);
    return pixels;
}

// Rows in the source's stored layout as pixels (alpha 255 for the BMP layouts).
std::vector<Rgba> FromStored(const std::vector<std::uint8_t>& bytes, tiles::PixelLayout layout) {
    std::vector<Rgba> pixels;
    const std::size_t size = tiles::BytesPerPixel(layout);
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        const std::uint8_t* p = bytes.data() + at;
        pixels.push_back(layout == tiles::PixelLayout::Rgba
                             ? Rgba{p[0]} | Rgba{p[1]} << 8 | Rgba{p[2]} << 16 | Rgba{p[3]} << 24
                             : tiles::MakeRgba(p[2], p[1], p[0]));
    }
    return pixels;
}

// Every row as stored, asked for in steps of `step` rows.
std::vector<Rgba> StoredRowsOf(tiles::PictureSource& source, int step) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(source.Width()) * tiles::BytesPerPixel(source.StoredLayout());
    std::vector<Rgba> aligned((rowBytes * source.Height() + 3) / 4);
    auto* bytes = reinterpret_cast<std::uint8_t*>(aligned.data());
    for (int y = 0; y < source.Height(); y += step)
        source.ReadStoredRows(std::min(step, source.Height() - y), bytes + y * rowBytes);
    EXPECT_EQ(source.RowsLeft(), 0);
    return FromStored({bytes, bytes + rowBytes * source.Height()}, source.StoredLayout());
}

std::vector<Rgba> WithoutAlpha(std::vector<Rgba> pixels) {
    for (Rgba& p : pixels) p &= 0x00FFFFFF;
    return pixels;
}

std::vector<Rgba> SurfacePixels(const tiles::Image& image) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) pixels.push_back(tiles::BitsOf(image.Pixel(x, y)));
    return pixels;
}

// A scratch folder removed at the end of the test.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "source-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// ---- Every fixture: rows in any step are the loader's pixels ----

class PictureSourceFixture : public testing::TestWithParam<const char*> {};

TEST_P(PictureSourceFixture, RowsInAnyStepMakeThePicture) {
    const std::string path = kPictures + GetParam();
    const std::vector<Rgba> whole = SurfacePixels(tiles::LoadPicture(path));
    for (int step : {1, 2, 3, 1000}) {
        const auto source = tiles::OpenPicture(path, {});
        EXPECT_EQ(WithoutAlpha(RowsOf(*source, step)), whole) << "step " << step;
    }
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    const auto fromMemory = tiles::OpenPicture(bytes, GetParam(), {});
    EXPECT_EQ(WithoutAlpha(RowsOf(*fromMemory, 4)), whole);
    EXPECT_EQ(fromMemory->Name(), GetParam());
}

// Rows as stored are the same pixels; a source that says it is opaque gives alpha 255 only.
TEST_P(PictureSourceFixture, StoredRowsAreThePixelsAsStored) {
    const std::string path = kPictures + GetParam();
    const std::vector<Rgba> rows = RowsOf(*tiles::OpenPicture(path, {}), 3);
    for (int step : {1, 2, 1000}) {
        const auto source = tiles::OpenPicture(path, {});
        const std::vector<Rgba> stored = StoredRowsOf(*source, step);
        EXPECT_EQ(
            source->StoredLayout() == tiles::PixelLayout::Rgba ? stored : WithoutAlpha(stored),
            source->StoredLayout() == tiles::PixelLayout::Rgba ? rows : WithoutAlpha(rows))
            << "step " << step;
        if (source->Opaque()) {
            for (Rgba p : rows) ASSERT_EQ(p >> 24, 255u) << std::hex << p;
        }
    }
    // Rows read anywhere, last first, whatever was read before.
    const auto source = tiles::OpenPicture(path, {});
    if (!source->ReadsAnywhere()) return;
    const std::size_t rowBytes =
        static_cast<std::size_t>(source->Width()) * tiles::BytesPerPixel(source->StoredLayout());
    std::vector<std::uint8_t> bytes(rowBytes * source->Height());
    for (int y = source->Height(); y-- > 0;)
        source->ReadStoredRowsAt(y, 1, bytes.data() + y * rowBytes);
    EXPECT_EQ(WithoutAlpha(FromStored(bytes, source->StoredLayout())), WithoutAlpha(rows));
    EXPECT_EQ(source->RowsLeft(), source->Height());
    EXPECT_THROW(source->ReadStoredRowsAt(source->Height() - 1, 2, bytes.data()),
                 std::out_of_range);
}

// No prefix (the suite names the fixtures), so that the test names stay short.
INSTANTIATE_TEST_SUITE_P(, PictureSourceFixture,
                         testing::Values("rgb.png", "rgb-interlaced.png", "rgba.png",
                                         "rgb-trns.png", "grey.png", "rgb16.png", "palette.png",
                                         "rgb.bmp", "rgb-topdown.bmp", "pal8.bmp", "rle8.bmp",
                                         "rgb.gif", "rgb.tga", "rgb-rle.tga", "rgb.ppm",
                                         "quadrants.jpg", "quadrants-progressive.jpg",
                                         "quadrants-grey.jpg", "quadrants-cmyk.jpg"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Alpha as the file has it: stored, declared by a transparent colour, or opaque.
TEST(PictureSource, RowsCarryTheAlphaOfThePicture) {
    // The 7 x 5 pattern of the fixtures; rgb-trns.png declares the colour of (2, 1) transparent.
    const auto alpha = [](const std::string& file, int x, int y) -> Rgba {
        if (file == "rgba.png") return (x + y) % 2 * 255;
        if (file == "rgb-trns.png") return x == 2 && y == 1 ? 0 : 255;
        return 255;
    };
    for (const std::string file : {"rgb.png", "rgb-interlaced.png", "rgba.png", "rgb-trns.png"}) {
        const auto source = tiles::OpenPicture(kPictures + file, {});
        const std::vector<Rgba> rows = RowsOf(*source, 2);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(rows[static_cast<std::size_t>(y * 7 + x)] >> 24, alpha(file, x, y))
                    << file << " at " << x << ", " << y;
    }
}

// Pictures decoded whole carry their alpha too: the colour stays as stored under alpha 0.
TEST(PictureSource, PicturesDecodedWholeCarryTheirAlpha) {
    constexpr Rgba kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0x0000C8;
    constexpr Rgba kOpaque = 0xFF000000u;
    const struct {
        const char* file;
        std::vector<Rgba> rows;
    } cases[] = {
        // Entry 3 is transparent and as white as the opaque entry 1; pixels 1, 3, 2, 3.
        {"dup-transparent.gif", {kWhite | kOpaque, kWhite, kBlack | kOpaque, kWhite}},
        // A 32-bit colour map: white with alpha 0, opaque white, opaque black; pixels 0 1 / 2 0.
        {"palette-alpha.tga", {kWhite, kWhite | kOpaque, kBlack | kOpaque, kWhite}},
        // frame.gif: entry 1 (green) is transparent; the screen around the image is blue.
        {"frame.gif",
         [&] {
             const Rgba r = kRed | kOpaque, g = 0x00C800, b = 0xFFC80000u, k = 0xFF5A5A5Au;
             return std::vector<Rgba>{b, b, b, b, b, b, b, r, g, k, b, b,
                                      b, g, r, k, b, b, b, b, b, b, b, b};
         }()},
    };
    for (const auto& c : cases) {
        const auto source = tiles::OpenPicture(kPictures + c.file, {});
        EXPECT_FALSE(source->Streams()) << c.file;
        EXPECT_EQ(RowsOf(*source, 1), c.rows) << c.file;
    }

    // A 32-bit TGA has rgba.png's pixels, alpha included, only when its descriptor declares 8
    // alpha bits and no extension area calls them undefined; otherwise it is opaque.
    const std::vector<Rgba> png = RowsOf(*tiles::OpenPicture(kPictures + "rgba.png", {}), 5);
    std::vector<Rgba> opaque = png;
    for (Rgba& p : opaque) p |= kOpaque;
    ASSERT_NE(png, opaque);
    EXPECT_EQ(RowsOf(*tiles::OpenPicture(kPictures + "rgba.tga", {}), 2), png);
    EXPECT_EQ(RowsOf(*tiles::OpenPicture(kPictures + "rgbx.tga", {}), 2), opaque);
    EXPECT_EQ(RowsOf(*tiles::OpenPicture(kPictures + "rgba-undefined.tga", {}), 2), opaque);

    // Alpha 0 throughout, though declared, is the fourth byte left unused: opaque.
    std::vector<std::uint8_t> unused = ReadFile(kPictures + "rgba.tga");
    for (std::size_t at = 18 + 3; at < unused.size(); at += 4) unused[at] = 0;
    EXPECT_EQ(RowsOf(*tiles::OpenPicture(unused, "unused.tga", {}), 5), opaque);
}

TEST(PictureSource, MoreRowsThanAreLeftIsTheCallersMistake) {
    const auto source = tiles::OpenPicture(kPictures + "rgb.png", {});
    std::vector<Rgba> rows(static_cast<std::size_t>(source->Width()) * (source->Height() + 1));
    EXPECT_THROW(source->ReadRows(source->Height() + 1, rows.data()), std::out_of_range);
    source->ReadRows(source->Height(), rows.data());
    EXPECT_THROW(source->ReadRows(1, rows.data()), std::out_of_range);
}

TEST(PictureSource, StoredPalettesOfIndexedFormats) {
    // Every colour of the pattern is in the palette, and a true-colour picture has none.
    for (const char* file : {"pal8.bmp", "rle8.bmp", "rgb.gif", "palette.png"}) {
        const auto source = tiles::OpenPicture(kPictures + file, {});
        const std::vector<Rgba>& palette = source->StoredPalette();
        EXPECT_FALSE(palette.empty()) << file;
        for (Rgba pixel : RowsOf(*source, 5)) {
            EXPECT_NE(std::find(palette.begin(), palette.end(), pixel), palette.end())
                << file << ": " << std::hex << pixel;
        }
    }
    EXPECT_TRUE(tiles::OpenPicture(kPictures + "rgb.bmp", {})->StoredPalette().empty());

    // One pixel of index 0, which the graphic control block makes transparent.
    const std::vector<std::uint8_t> gif = {
        'G',  'I',  'F',  '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen, 2-entry table
        10,   20,   30,   40,  50,  60,                           // the table
        0x21, 0xF9, 4,    1,   0,   0,   0, 0,                    // transparent index 0
        0x2C, 0,    0,    0,   0,   1,   0, 1, 0, 0,              // the image
        2,    2,    0x44, 1,   0,   0x3B};                        // LZW data, end
    const auto source = tiles::OpenPicture(gif, "dot.gif", {});
    EXPECT_EQ(source->StoredPalette(), (std::vector<Rgba>{0x001E140A, 0xFF3C3228}));
    EXPECT_EQ(RowsOf(*source, 1), std::vector<Rgba>{0x001E140A});
}

// ---- Special files ----

// Refused from the first bytes or the file's kind: none of these is read to its end (which
// for /dev/zero never comes).
TEST(PictureSourceSpecial, DevicesAndFoldersAreRefusedAtOnce) {
    EXPECT_EQ(ErrorOf([] { tiles::OpenPicture("/dev/zero", {}); }).cause, Cause::UnknownType);
    EXPECT_EQ(ErrorOf([] { tiles::OpenPicture(kPictures, {}); }).cause, Cause::Unreadable);
    EXPECT_EQ(ErrorOf([] { tiles::OpenPicture("/dev/null", {}); }).detail, "the file is empty");
}

// Feeds bytes into a FIFO from another thread, as a program at the other end of a pipe does.
TEST(PictureSourceSpecial, AFifoIsReadAsAStream) {
    ScratchFolder folder;
    const std::string fifo = folder.path + "/picture";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* file : {"rgb.png", "rgb.bmp", "quadrants.jpg", "rgb.gif"}) {
        const std::vector<std::uint8_t> bytes = ReadFile(kPictures + file);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            // Small pieces with pauses: the reader must wait for each, not take a short read
            // for the end.
            for (std::size_t at = 0; at < bytes.size(); at += 7) {
                const std::size_t n = std::min<std::size_t>(7, bytes.size() - at);
                EXPECT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
                if (at % 70 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::close(fd);
        });
        std::vector<Rgba> rows;
        try {
            const auto source = tiles::OpenPicture(fifo, {});
            EXPECT_FALSE(source->Streams() && std::string(file) == "rgb.bmp")
                << "a pipe cannot be read from its end";
            rows = WithoutAlpha(RowsOf(*source, 2));
        } catch (const LoadError& e) {
            ADD_FAILURE() << file << ": " << e.what();
        }
        writer.join();
        EXPECT_EQ(rows, SurfacePixels(tiles::LoadPicture(kPictures + file))) << file;
    }
}

// The window reads regular files only: a FIFO with no writer would hold it forever.
TEST(PictureSourceSpecial, TheWindowsLoadRegularFilesOnly) {
    ScratchFolder folder;
    const std::string fifo = folder.path + "/picture";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { tiles::LoadPicture(fifo); }).cause, Cause::Unreadable);
    EXPECT_EQ(ErrorOf([&] { tiles::LoadPicture("/dev/zero"); }).cause, Cause::Unreadable);
    EXPECT_EQ(tiles::LoadPicture(kPictures + "rgb.png").Width(), 7);
}

TEST(PictureSourceSpecial, DashIsStandardInput) {
    const std::vector<std::uint8_t> bytes = ReadFile(kPictures + "rgb.png");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);
    std::thread writer([&] {
        EXPECT_EQ(::write(pipeFds[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        ::close(pipeFds[1]);
    });
    std::vector<Rgba> rows;
    std::string name;
    try {
        const auto source = tiles::OpenPicture("-", {});
        name = source->Name();
        rows = WithoutAlpha(RowsOf(*source, 1));
    } catch (const LoadError& e) {
        ADD_FAILURE() << e.what();
    }
    writer.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    EXPECT_EQ(name, "-");
    EXPECT_EQ(rows, SurfacePixels(tiles::LoadPicture(kPictures + "rgb.png")));
}

// ---- One picture read by every pass of a run ----

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Sets the file's modification time to a day of its own, as no write of this test can.
void SetOldTime(const std::string& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Writes over the file where it lies, keeping its size: the same inode, other pixels.
void WriteInPlace(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    std::vector<std::uint8_t> changed(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        changed[i] = i < 54 ? bytes[i] : std::uint8_t(bytes[i] ^ 0x5A);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), 0), ssize_t(changed.size()));
    ::close(fd);
}

// Every read is of the file opened, from its start: a file put in its place by name meanwhile,
// as an editor saves, is not read.
TEST(PictureFile, EveryReadIsTheFileOpened) {
    ScratchFolder folder;
    const std::string path = folder.path + "/picture.bmp", other = folder.path + "/other.png";
    WriteBytes(path, ReadFile(kPictures + "rgb.bmp"));
    WriteBytes(other, ReadFile(kPictures + "grey.png"));
    tiles::PictureFile file(path, 3, {});
    const std::vector<Rgba> first = RowsOf(*file.Read({}), 1);
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(RowsOf(*file.Read({}), 2), first);
    EXPECT_EQ(StoredRowsOf(*file.Read({}), 3), first);
    EXPECT_EQ(WithoutAlpha(first), SurfacePixels(tiles::LoadPicture(kPictures + "rgb.bmp")));
    EXPECT_NO_THROW(file.CheckUnchanged());
    EXPECT_EQ(file.KeptBytes(), 0u);  // read where it lies
}

// A file written in place, between reads or while one goes on (a BMP is read where its rows
// lie, and has no checksum to notice), is refused by the next read and by the check after the
// last, naming it.
TEST(PictureFile, AFileWrittenWhileReadIsRefused) {
    ScratchFolder folder;
    const std::string path = folder.path + "/picture.bmp";
    WriteBytes(path, ReadFile(kPictures + "rgb.bmp"));
    SetOldTime(path);
    tiles::PictureFile file(path, 2, {});
    const auto source = file.Read({});
    std::vector<Rgba> rows(static_cast<std::size_t>(source->Width()) * source->Height());
    source->ReadRows(1, rows.data());
    WriteInPlace(path);
    source->ReadRows(source->RowsLeft(), rows.data() + source->Width());
    const LoadError during = ErrorOf([&] { file.CheckUnchanged(); });
    EXPECT_EQ(during.cause, Cause::Changed);
    EXPECT_EQ(during.path, path);
    EXPECT_EQ(ErrorOf([&] { file.Read({}); }).cause, Cause::Changed);

    // The windows' loader checks the same, after its last row: here the file is written when
    // the first 16 of its 100 rows are in.
    const std::string tall = testing_support::EncodeBmp(tiles::Image(20, 100));
    WriteBytes(path, {tall.begin(), tall.end()});
    SetOldTime(path);
    EXPECT_EQ(ErrorOf([&] {
                  tiles::LoadPicture(path, {}, [&](int done, int) {
                      if (done == 16) WriteInPlace(path);
                  });
              }).cause,
              Cause::Changed);
}

// Standard input read more than once is kept in memory, within the budget, and counted.
TEST(PictureFile, AStreamReadMoreThanOnceIsKeptWithinTheBudget) {
    const std::vector<std::uint8_t> bytes = ReadFile(kPictures + "rgb.png");
    for (const std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{16}}) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const int savedStdin = ::dup(STDIN_FILENO);
        ::dup2(pipeFds[0], STDIN_FILENO);
        ::close(pipeFds[0]);
        std::thread writer([&] {
            EXPECT_EQ(::write(pipeFds[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            ::close(pipeFds[1]);
        });
        tiles::Limits limits;
        limits.memoryBudget = budget;
        try {
            tiles::PictureFile file("-", 2, limits);
            EXPECT_EQ(file.KeptBytes(), bytes.size());
            const std::vector<Rgba> first = RowsOf(*file.Read({}), 1);
            EXPECT_EQ(RowsOf(*file.Read({}), 4), first);
            EXPECT_EQ(WithoutAlpha(first),
                      SurfacePixels(tiles::LoadPicture(kPictures + "rgb.png")));
            EXPECT_GT(budget, bytes.size());
        } catch (const LoadError& e) {
            EXPECT_EQ(e.cause, Cause::OverMemoryBudget) << e.what();
            EXPECT_LT(budget, bytes.size());
        }
        writer.join();
        ::dup2(savedStdin, STDIN_FILENO);
        ::close(savedStdin);
    }
}

}  // namespace
