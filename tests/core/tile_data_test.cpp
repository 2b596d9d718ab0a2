// Tile data back to a picture: where each bit pair lands, tiles in the raster order, and the
// round trip through the engine both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "reference.h"
#include "tests/support/picture_files.h"
#include "tiles/convert/engine.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"

namespace {

using tiles::Color;
using tiles::Image;
using tiles::MakeColor;
using tiles::Palette;
using tiles::RasterOrder;

const Palette kPalette = {MakeColor(1, 0, 0), MakeColor(2, 0, 0), MakeColor(3, 0, 0),
                          MakeColor(4, 0, 0)};

// The bytes as a .dat file decoded by the engine into a picture in memory.
Image Decode(const std::vector<std::uint8_t>& bytes, int x, int y, RasterOrder order,
             const Palette& palette = kPalette) {
    char name[] = "/tmp/corvane-tiles-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    Image image(16 * x, 16 * y);
    {
        const tiles::TileDataInput input(name);
        tiles::ImagePicture picture(image, palette);
        tiles::StreamPicture(input, {x, y, order}, picture);
    }
    std::remove(name);
    return image;
}

TEST(TileData, SizeIsSixtyFourBytesATile) {
    EXPECT_EQ(tiles::TileDataBytes(1, 1), 64);
    EXPECT_EQ(tiles::TileDataBytes(3, 2), 384);
    EXPECT_EQ(tiles::TileDataBytes(6, 1), 384);
    EXPECT_EQ(tiles::TileDataBytes(0, 5), 0);
    EXPECT_EQ(tiles::TileDataBytes(100000, 100000), 640000000000);
}

TEST(TileData, BitPairsLandOnTheirPixels) {
    struct Row {
        int byte;  // offset of the one non-zero byte in a 1 × 1 tile
        std::uint8_t value;
        int x, y;  // the pixel that becomes Color #4
    };
    const Row rows[] = {
        {0, 0x03, 0, 0}, {0, 0xC0, 3, 0}, {3, 0xC0, 15, 0}, {4, 0x03, 0, 1}, {63, 0xC0, 15, 15}};
    for (const Row& row : rows) {
        std::vector<std::uint8_t> bytes(64, 0);
        bytes[row.byte] = row.value;
        const Image image = Decode(bytes, 1, 1, RasterOrder::XThenY);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(image.Pixel(x, y), (x == row.x && y == row.y) ? kPalette[3] : kPalette[0])
                    << "byte " << row.byte;
    }
}

TEST(TileData, ByteDecodesLeftToRightFromItsLowestPair) {
    std::vector<std::uint8_t> bytes(64, 0);
    bytes[0] = 228;  // pairs 11 10 01 00 from the top
    const Image image = Decode(bytes, 1, 1, RasterOrder::XThenY);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixel(x, 0), kPalette[x]);
    // The documented row example: indices 1000 3333 0000 2103 are bytes 1, 255, 0, 198.
    bytes = std::vector<std::uint8_t>(64, 0);
    bytes[0] = 1, bytes[1] = 255, bytes[2] = 0, bytes[3] = 198;
    const int indices[16] = {1, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 2, 1, 0, 3};
    const Image row = Decode(bytes, 1, 1, RasterOrder::XThenY);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(row.Pixel(x, 0), kPalette[indices[x]]) << x;
}

TEST(TileData, TileRecordsFollowTheRasterOrder) {
    // Four records each filled with their own index.
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 4; ++n) bytes.insert(bytes.end(), 64, static_cast<std::uint8_t>(n * 0x55));
    const std::pair<RasterOrder, std::vector<int>> orders[] = {{RasterOrder::XThenY, {0, 1, 2, 3}},
                                                               {RasterOrder::YThenX, {0, 2, 1, 3}}};
    for (const auto& [order, recordAt] : orders) {
        const Image image = Decode(bytes, 2, 2, order);
        // recordAt[tileY * 2 + tileX] is the record that fills that tile.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(image.Pixel(16 * (t % 2) + 5, 16 * (t / 2) + 9), kPalette[recordAt[t]])
                << "order " << int(order) << " tile " << t;
    }
}

TEST(TileData, DecoderAgreesWithPlainWalk) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> count(1, 6);
    for (int round = 0; round < 60; ++round) {
        const int x = count(rng), y = count(rng);
        const auto order = static_cast<RasterOrder>(round % 2);
        std::vector<std::uint8_t> bytes(64 * x * y);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        Image plain(16 * x, 16 * y);
        reference::DecodeTileData(bytes, x, y, order, kPalette, plain);
        ASSERT_TRUE(testing_support::SamePixels(Decode(bytes, x, y, order), plain)) << round;
    }
}

TEST(TileData, RoundTripsInBothOrders) {
    std::mt19937 rng(11);
    for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
        const Image source = testing_support::RandomPicture(rng, 45, 30, false);
        const Palette palette = tiles::kDefaultPalette;
        Image preview;
        const std::string data =
            testing_support::PackTiles(source, palette, {3, 2, order}, &preview);

        // Decoding gives back the quantised picture exactly...
        const Image decoded =
            Decode(std::vector<std::uint8_t>(data.begin(), data.end()), 3, 2, order, palette);
        ASSERT_TRUE(testing_support::SamePixels(decoded, preview));

        // ...and generating again from it gives the same bytes.
        Image again;
        EXPECT_EQ(testing_support::PackTiles(decoded, palette, {3, 2, order}, &again), data);
    }
}

}  // namespace
