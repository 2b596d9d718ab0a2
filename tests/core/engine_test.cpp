// The engine against the plain per-pixel loops: the same .dat bytes, listing and preview for
// every shape of picture and grid, both orders, with and without the second thread, however many
// bands go into one write, and into files as into the windows' pictures in memory.
#include "tiles/convert/engine.h"
#include "tiles/write/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "random_pictures.h"
#include "reference.h"
#include "tests/support/picture_files.h"
#include "tiles/errors.h"
#include "tiles/read/image_source.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/picture_loader.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/write/image_picture.h"
#include "tiles/write/picture_writer.h"

namespace fs = std::filesystem;

namespace {

using tiles::Grid;
using tiles::Image;
using tiles::RasterOrder;

// A picture in memory read as a source, counting the rows asked for; it can be told to fail
// at a row, as a damaged file does.
class CountingSource final : public tiles::PictureSource {
  public:
    // The image is kept by reference, so it must outlive the source. The default of -1 matches no
    // row, since rows count from 0, so a source fails only when told to.
    explicit CountingSource(const Image& image, int failAtRow = -1)
        : PictureSource("memory", image.Width(), image.Height(), true),
          m_image(image),
          m_failAtRow(failAtRow) {}

    void ReadRows(int count, tiles::Rgba* out) override {
        // Read before TakeRows, which uses up the rows it is given: with a height of 40 and 24
        // rows left, the request starts at row 16.
        const int first = Height() - RowsLeft();
        TakeRows(count);
        for (int r = 0; r < count; ++r) {
            // The rows ahead of the failing one are already in the buffer when this throws, so a
            // reader may be left with a partly filled band.
            if (first + r == m_failAtRow)
                throw tiles::LoadError(tiles::LoadError::Cause::Truncated, Name(), "row");
            const tiles::Color* row = m_image.Row(first + r);
            // Alpha is not part of the colour: the packer must ignore it.
            for (int x = 0; x < Width(); ++x)
                out[static_cast<std::size_t>(r) * Width() + x] = tiles::BitsOf(row[x]) | 0x7F000000;
        }
        // Reached only when the whole request was delivered; a request that throws adds nothing.
        rowsRead += count;
    }

    // A plain int without a lock, so it is to be read once StreamTiles has returned, whichever
    // thread did the reading.
    int rowsRead = 0;

  private:
    const Image& m_image;
    const int m_failAtRow;
};

// Binary mode and the buffer iterators keep zeros and line ends as stored. A file that cannot be
// opened gives an empty string rather than an error, so a missing output shows up as a mismatch
// with the expected bytes.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a fresh folder of its own, as GoogleTest builds a new fixture object per test;
// outputs from one test cannot satisfy the checks of another.
class Engine : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/corvane-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // With an error code remove_all reports a failed deletion instead of throwing, so the
        // cleanup cannot fail a test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// The reference loops run once for a shape and order, and six engine runs are held against that
// result: two thread settings times three band counts. Outputs go to files and to memory in the
// same run, so both routes are checked against the same bytes.
TEST_F(Engine, GivesThePlainLoopsBytesForEveryShapeOrderAndThreading) {
    struct Shape {
        // Width and height are in pixels, the grid in tiles of 16 × 16. A picture of 20 × 37 on 3
        // × 4 tiles fills part of 48 × 64 pixels, leaving 28 columns and 27 rows of padding.
        int width, height, xTiles, yTiles;
    };
    const Shape shapes[] = {
        {1, 1, 1, 1},         // one pixel, the rest of the tile padding
        {16, 16, 1, 1},       // exactly one tile
        {17, 5, 1, 1},        // cropped at the right, padded below
        {20, 37, 3, 4},       // grid beyond the picture on both sides
        {100, 70, 2, 3},      // grid inside the picture: the rest is never read
        {33, 47, 3, 3},       // widths and heights not multiples of 16
        {45, 130, 3, 9},      // many bands
        {24, 1000, 2, 63},    // the ring of decoded bands goes round many times
        {16384, 3, 1024, 1},  // as wide as pictures get, a few rows
    };
    // The fixed seed repeats the same sequence of pictures from run to run, so a failure can be
    // reproduced. Adding a shape in the middle changes the pictures of the shapes after it.
    std::mt19937 rng(41);
    int round = 0;
    for (const Shape& shape : shapes) {
        // Even rounds are coarse, and the picture and palette of a round share the setting.
        const bool coarse = round % 2 == 0;
        const Image picture =
            testing_support::RandomPicture(rng, shape.width, shape.height, coarse);
        const tiles::Palette palette = testing_support::RandomPalette(rng, coarse);
        Image preview;
        // Done outside the loop over orders: the order changes where a tile stands in the listing
        // and data, not the pixels of the preview.
        reference::QuantizeToPalette(picture, palette, shape.xTiles, shape.yTiles, preview);
        for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
            std::string listing, data;
            reference::EncodeTiles(preview, palette, shape.xTiles, shape.yTiles, order, listing,
                                   data);
            for (bool threads : {false, true}) {
                for (int bands : {0, 1, 2}) {
                    const std::string name =
                        std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                        " order " + std::to_string(int(order)) + " threads " +
                        std::to_string(threads) + " bands " + std::to_string(bands);
                    {
                        // Declared ahead of the outputs and the writer that refer to its files, so
                        // it is destroyed after them. The scope ends before the files are read
                        // back, and the next run starts with a new set on the same names.
                        tiles::OutputSet set;
                        tiles::TileOutputs outputs;
                        outputs.data = &set.Add((dir / "out.dat").string());
                        outputs.listing = &set.Add((dir / "out.txt").string());
                        // The preview is as large as the grid, not the picture: 17 × 5 pixels on
                        // one tile make a 16 × 16 preview, with one column cropped and 11 rows of
                        // padding.
                        tiles::PackedPictureWriter writer(
                            set.Add((dir / "out.png").string()), tiles::PictureFormat::Png,
                            16 * shape.xTiles, 16 * shape.yTiles, palette);
                        outputs.preview = &writer;
                        std::string inMemory;
                        // A second destination for the packed bytes, filled alongside out.dat in
                        // the same run.
                        outputs.dataInMemory = &inMemory;
                        CountingSource source(picture);
                        tiles::StreamTiles(source, {shape.xTiles, shape.yTiles, order},
                                           tiles::PaletteTable(palette), outputs,
                                           {threads, bands, bands, {}});
                        // The files must be committed before they are read back below; a set that
                        // goes away without this leaves no file under the final name, which the
                        // failure tests rely on.
                        set.Commit();
                        // Rows below the grid are never asked for.
                        EXPECT_EQ(source.rowsRead, std::min(shape.height, 16 * shape.yTiles))
                            << name;
                        ASSERT_EQ(inMemory, data) << name;
                    }
                    ASSERT_EQ(ReadFile(dir / "out.dat"), data) << name;
                    ASSERT_EQ(ReadFile(dir / "out.txt"), listing) << name;
                    // Compared as pixels after loading, because the same picture may be compressed
                    // into different PNG bytes.
                    ASSERT_TRUE(testing_support::SamePixels(
                        tiles::LoadPicture((dir / "out.png").string()), preview))
                        << name;
                }
            }
        }
        ++round;
    }
}

// Uncompressed BMP rows are packed as the file stores them, and with threads side by side, a
// band on each thread: the same bytes for both depths and orientations, with rows padded or not.
TEST_F(Engine, BmpRowsPackedAsStoredGiveThePlainLoopsBytes) {
    // BMP rows are padded to a multiple of four bytes. At 24 bits 7 pixels take 21 bytes and are
    // padded to 24, and 37 take 111 and are padded to 112, while 64 take 192 and need none. At 32
    // bits no width needs padding.
    struct Shape {
        int width, height, xTiles, yTiles;
    };
    const Shape shapes[] = {
        {7, 5, 1, 1},      // rows padded by three bytes at 24 bits
        {37, 70, 2, 5},    // cropped at the right, padded below
        {64, 400, 4, 25},  // the ring of packed bands goes round
        {33, 100, 3, 2},   // grid above the picture's foot: the rest is never read
    };
    std::mt19937 rng(61);
    for (const Shape& shape : shapes) {
        const Image picture = testing_support::RandomPicture(rng, shape.width, shape.height, true);
        const tiles::Palette palette = testing_support::RandomPalette(rng, true);
        Image preview;
        reference::QuantizeToPalette(picture, palette, shape.xTiles, shape.yTiles, preview);
        std::string listing, data;
        reference::EncodeTiles(preview, palette, shape.xTiles, shape.yTiles, RasterOrder::YThenX,
                               listing, data);
        for (int bitCount : {24, 32}) {
            for (bool topDown : {false, true}) {
                const std::string bmp =
                    testing_support::EncodeBmp(picture, bitCount, topDown, 0x5A);
                // The span only points at the bytes of bmp, which therefore has to stay alive and
                // unchanged through the runs below.
                const std::span bytes(reinterpret_cast<const std::uint8_t*>(bmp.data()),
                                      bmp.size());
                for (bool threads : {false, true}) {
                    for (int bands : {0, 1, 3}) {
                        // Opened anew for each run, because reading uses up a source's rows.
                        const auto source = tiles::OpenPicture(bytes, "picture.bmp", {});
                        // Guards the point of the test: a source that handed out converted Rgba
                        // rows would give the same bytes, and the packing of stored rows would go
                        // untested without notice.
                        ASSERT_NE(source->StoredLayout(), tiles::PixelLayout::Rgba);
                        std::string inMemory;
                        tiles::TileOutputs outputs;
                        outputs.dataInMemory = &inMemory;
                        tiles::StreamTiles(
                            *source, {shape.xTiles, shape.yTiles, RasterOrder::YThenX},
                            tiles::PaletteTable(palette), outputs, {threads, bands, bands, {}});
                        ASSERT_EQ(inMemory, data)
                            << shape.width << "x" << shape.height << ", " << bitCount << " bits"
                            << (topDown ? ", top down" : "") << ", threads " << threads
                            << ", bands " << bands;
                    }
                }
            }
        }
    }
}

// A BMP cut short after it was opened fails the run with the picture's error, whichever thread
// reads the rows that are gone.
TEST_F(Engine, ABmpCutShortWhileReadFailsTheRun) {
    std::mt19937 rng(67);
    // 48 × 320 pixels fill the 3 × 20 grid exactly, so the run needs every row and the cut cannot
    // fall into rows that are skipped. A row takes 144 or 192 bytes at 24 or 32 bits, so there is
    // no row padding to absorb the lost last byte.
    const Image picture = testing_support::RandomPicture(rng, 48, 320, false);
    const std::string bmp = testing_support::EncodeBmp(picture);
    const fs::path path = dir / "cut.bmp";
    for (bool threads : {false, true}) {
        for (std::size_t keep : {bmp.size() / 3, bmp.size() - 1}) {
            // The stream is a temporary, flushed and closed at the end of this statement, so the
            // file is whole when it is opened next. Truncating also restores it after the previous
            // round's cut.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bmp;
            const auto source = tiles::OpenPicture(path.string(), {});
            // Cut after opening, so that the error has to come from reading rows and not from the
            // checks made on opening.
            fs::resize_file(path, keep);
            std::string inMemory;
            tiles::TileOutputs outputs;
            outputs.dataInMemory = &inMemory;
            EXPECT_THROW(tiles::StreamTiles(*source, {3, 20, RasterOrder::XThenY},
                                            tiles::PaletteTable(tiles::kDefaultPalette), outputs,
                                            {threads, 1, 1, {}}),
                         tiles::LoadError)
                << threads << " " << keep;
        }
    }
}

// A pipe cannot be rewound, so the listing has to arrive in its final order without going back to
// earlier lines. Walked by columns, the first lines of the listing need tiles from the bottom of
// the picture. Both orders are run.
TEST_F(Engine, APipeWalkedYThenXGetsTheWholeListingAtTheEnd) {
    std::mt19937 rng(43);
    const Image picture = testing_support::RandomPicture(rng, 50, 40, false);
    const tiles::Palette palette = tiles::kDefaultPalette;
    Image preview;
    reference::QuantizeToPalette(picture, palette, 4, 3, preview);
    for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
        std::string listing, data;
        reference::EncodeTiles(preview, palette, 4, 3, order, listing, data);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string received;
        // Must be running before the engine writes: a pipe holds a limited number of bytes, and
        // without a reader a long enough listing would block the writer for good.
        std::thread reader([&] {
            char buffer[65536];
            // Ends when read gives 0, which happens once no write end of the pipe is open, or -1
            // on an error.
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                received.append(buffer, n);
        });
        {
            tiles::OutputSet set;
            tiles::TileOutputs outputs;
            // On Linux /dev/fd/N opens the pipe's write end by path, so the output is named like
            // an ordinary file.
            outputs.listing = &set.Add("/dev/fd/" + std::to_string(fds[1]));
            CountingSource source(picture);
            tiles::StreamTiles(source, {4, 3, order}, tiles::PaletteTable(palette), outputs,
                               {true, 1, 0, {}});
            set.Commit();
        }
        ::close(fds[1]);
        // Joined only after the write end is closed; the other way round the reader would wait for
        // more bytes and the join would hang. The read end stays open until the reader is done
        // with it.
        reader.join();
        ::close(fds[0]);
        // The reader thread filled this string without a lock, so it may be looked at only after
        // the join.
        EXPECT_EQ(received, listing) << int(order);
    }
}

// The source's own LoadError has to come out of StreamTiles unchanged, even when the row was read
// on another thread.
TEST_F(Engine, AFailingPictureStopsTheRunWithItsErrorOnEitherThread) {
    std::mt19937 rng(47);
    const Image picture = testing_support::RandomPicture(rng, 40, 200, false);
    for (bool threads : {false, true}) {
        // With bands of 16 rows these are the first and last row of band 0, the first of band 1,
        // row 6 of band 9, and the picture's last row. The grid covers 208 rows, so each of them
        // is reached.
        for (int failAt : {0, 15, 16, 150, 199}) {
            tiles::OutputSet set;
            tiles::TileOutputs outputs;
            outputs.data = &set.Add((dir / "out.dat").string());
            CountingSource source(picture, failAt);
            EXPECT_THROW(tiles::StreamTiles(source, {3, 13, RasterOrder::YThenX},
                                            tiles::PaletteTable(tiles::kDefaultPalette), outputs,
                                            {threads, 2, 1, {}}),
                         tiles::LoadError)
                << threads << " " << failAt;
        }
    }
    // Each set was dropped without Commit, so what had been written before the failure must not
    // appear under the final name.
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

// One bad output ends the run for the others too: the listing fails, and the data file, which
// could be written, must not be left behind.
TEST_F(Engine, AFailingOutputStopsTheRunWithItsErrorOnEitherThread) {
    std::mt19937 rng(59);
    const Image picture = testing_support::RandomPicture(rng, 64, 300, false);
    for (bool threads : {false, true}) {
        tiles::OutputSet set;
        tiles::TileOutputs outputs;
        // Opening /dev/full succeeds and writing to it fails with a full disk, so the error arises
        // during the run or as the output is flushed.
        outputs.listing = &set.Add("/dev/full");
        outputs.data = &set.Add((dir / "out.dat").string());
        CountingSource source(picture);
        EXPECT_THROW(tiles::StreamTiles(source, {4, 19, RasterOrder::XThenY},
                                        tiles::PaletteTable(tiles::kDefaultPalette), outputs,
                                        {threads, 1, 1, {}}),
                     tiles::FileError)
            << threads;
    }
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

TEST_F(Engine, DecodesTileDataAsTheWholeDecoderDoes) {
    std::mt19937 rng(53);
    // Four different colours, so that a wrongly decoded index changes the pixel and cannot pass
    // unseen.
    const tiles::Palette palette = {tiles::MakeColor(0, 0, 0), tiles::MakeColor(255, 0, 0),
                                    tiles::MakeColor(0, 255, 0), tiles::MakeColor(0, 0, 255)};
    for (auto [xTiles, yTiles] :
         {std::pair{1, 1}, std::pair{3, 2}, std::pair{1, 7}, std::pair{5, 9}}) {
        // A tile is 16 × 16 pixels of two bits each: 512 bits, or 64 bytes.
        std::string bytes(64 * xTiles * yTiles, '\0');
        // Any byte is valid tile data, being four indexes from 0 to 3, so random bytes need no
        // checking; the cast keeps the low eight bits.
        for (char& b : bytes) b = static_cast<char>(rng());
        std::ofstream(dir / "in.dat", std::ios::binary) << bytes;
        // One input serves the runs of both orders and formats, so streaming from it must not use
        // it up.
        const tiles::TileDataInput input((dir / "in.dat").string());
        for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
            Image expected(16 * xTiles, 16 * yTiles);
            reference::DecodeTileData(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, xTiles, yTiles,
                order, palette, expected);
            for (auto format : {tiles::PictureFormat::Png, tiles::PictureFormat::Bmp}) {
                // The shapes have 1, 2, 7 and 9 bands, so 4 to a write meets pictures shorter than
                // one write and ones that leave a remainder, such as 9 = 4 + 4 + 1.
                for (int bandsPerWrite : {0, 1, 4}) {
                    const fs::path out =
                        dir / (format == tiles::PictureFormat::Png ? "out.png" : "out.bmp");
                    {
                        tiles::OutputSet set;
                        tiles::PackedPictureWriter writer(set.Add(out.string()), format,
                                                          16 * xTiles, 16 * yTiles, palette);
                        tiles::StreamPicture(input, {xTiles, yTiles, order}, writer,
                                             {true, bandsPerWrite, 0, {}});
                        set.Commit();
                    }
                    EXPECT_TRUE(
                        testing_support::SamePixels(tiles::LoadPicture(out.string()), expected))
                        << xTiles << "x" << yTiles << " order " << int(order) << " " << out << " "
                        << bandsPerWrite;
                }
            }
            // The windows' picture in memory gets the same pixels.
            Image decoded(16 * xTiles, 16 * yTiles);
            // Writes into decoded, which must already have the grid's size in pixels and outlive
            // this wrapper.
            tiles::ImagePicture picture(decoded, palette);
            tiles::StreamPicture(input, {xTiles, yTiles, order}, picture);
            EXPECT_TRUE(testing_support::SamePixels(decoded, expected))
                << xTiles << "x" << yTiles << " order " << int(order) << " in memory";
        }
    }
}

TEST_F(Engine, ATileDataFileThatShrinksIsReportedNotReadPastItsEnd) {
    std::ofstream(dir / "in.dat", std::ios::binary) << std::string(64 * 4, 'x');
    const tiles::TileDataInput input((dir / "in.dat").string());
    EXPECT_EQ(input.Size(), 256u);
    // The input took its size of 256 bytes on opening; now one whole tile and 36 bytes of the
    // second remain for a 2 × 2 grid that needs four.
    fs::resize_file(dir / "in.dat", 100);
    tiles::OutputSet set;
    tiles::PackedPictureWriter writer(set.Add((dir / "out.png").string()),
                                      tiles::PictureFormat::Png, 32, 32, tiles::kDefaultPalette);
    try {
        tiles::StreamPicture(input, {2, 2, RasterOrder::XThenY}, writer);
        FAIL() << "read past the end";
    } catch (const tiles::FileError& e) {
        // Changed tells a file altered during the run from other read errors, and the path must
        // name the input, not the picture being written.
        EXPECT_EQ(e.cause, tiles::FileError::Cause::Changed);
        EXPECT_EQ(e.path, (dir / "in.dat").string());
    }
}

// The windows convert a picture in memory into a picture in memory and the packed bytes: the
// plain loops' preview and bytes, on every shape that the file test covers.
TEST_F(Engine, ConvertsAPictureInMemoryForTheWindows) {
    // The reference preview is made once per shape, while PackTiles runs for each order and must
    // give the same preview both times.
    std::mt19937 rng(61);
    for (auto [width, height, xTiles, yTiles] :
         {std::array{1, 1, 1, 1}, std::array{17, 5, 2, 1}, std::array{100, 70, 2, 3},
          std::array{45, 130, 3, 9}}) {
        const Image picture = testing_support::RandomPicture(rng, width, height, true);
        const tiles::Palette palette = testing_support::RandomPalette(rng, true);
        Image expected;
        reference::QuantizeToPalette(picture, palette, xTiles, yTiles, expected);
        for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
            std::string listing, data;
            reference::EncodeTiles(expected, palette, xTiles, yTiles, order, listing, data);
            Image preview;
            const std::string bytes =
                testing_support::PackTiles(picture, palette, {xTiles, yTiles, order}, &preview);
            EXPECT_TRUE(testing_support::SamePixels(preview, expected)) << width << "x" << height;
            EXPECT_EQ(bytes, data) << width << "x" << height << " order " << int(order);
        }
    }
}

// Transparency is an index the packer takes: a transparent pixel gets the rule's index even where
// its colour is another slot's exactly, and an opaque pixel never gets it.
TEST_F(Engine, TransparentPixelsTakeTheRulesIndex) {
    // Slots 0, 1 and 3 are the same black, so the opaque black pixel matches the rule's slot 1
    // exactly and must still get index 0.
    const tiles::Palette palette = {tiles::MakeColor(0, 0, 0), tiles::MakeColor(0, 0, 0),
                                    tiles::MakeColor(255, 255, 255), tiles::MakeColor(0, 0, 0)};
    tiles::Transparency rule;
    rule.index = 1;
    // Row 0: transparent black, opaque black, half-transparent white, transparent white.
    class Pixels final : public tiles::PictureSource {
      public:
        Pixels() : PictureSource("pixels", 4, 1, true) {}
        void ReadRows(int count, tiles::Rgba* out) override {
            TakeRows(count);
            // The alpha is the top byte. Only 0x80 lies between clear and opaque: that pixel keeps
            // the index of its white, 2, and is the one counted as partly transparent.
            const tiles::Rgba row[4] = {0x00000000u, 0xFF000000u, 0x80FFFFFFu, 0x00FFFFFFu};
            std::copy(row, row + 4, out);
        }
    } source;
    std::string bytes;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &bytes;
    const tiles::ConversionStats stats = tiles::StreamTiles(
        source, {1, 1, RasterOrder::XThenY}, tiles::PaletteTable(palette, rule), outputs);
    ASSERT_EQ(bytes.size(), 64u);
    // Indexes 1, 0, 2, 1, then Color #1's padding: the first byte is 01 10 00 01 read upwards.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 1 | 0 << 2 | 2 << 4 | 1 << 6);
    EXPECT_EQ(stats.partlyTransparent, 1u);
}

// Whatever the progress callback throws ends the run there, on either thread, before the
// outputs are complete.
TEST_F(Engine, ProgressHearsOfEveryBandAndCanStopTheRun) {
    std::mt19937 rng(67);
    const Image picture = testing_support::RandomPicture(rng, 40, 300, false);
    // Not derived from std::exception, so it gets through only if the engine passes on whatever
    // was thrown, with its type.
    struct Stop {};
    for (bool threads : {false, true}) {
        std::vector<int> seen;
        tiles::StreamSettings settings{threads, 1, 1, {}};
        // 300 rows need 19 bands, the last with 12 rows of picture and 4 of padding. The number is
        // recorded before the throw, so 5 is the last entry if the run really stops.
        settings.progress = [&](int done, int bands) {
            EXPECT_EQ(bands, 19);
            seen.push_back(done);
            if (done == 5) throw Stop{};
        };
        std::string bytes;
        tiles::TileOutputs outputs;
        outputs.dataInMemory = &bytes;
        tiles::ImageSource source(picture, "memory");
        EXPECT_THROW(
            tiles::StreamTiles(source, {3, 19, RasterOrder::XThenY},
                               tiles::PaletteTable(tiles::kDefaultPalette), outputs, settings),
            Stop);
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
        // Five bands of three tiles would be 960 bytes; a stopped run must hand over none of them.
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
