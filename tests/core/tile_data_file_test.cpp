/*
 * Checks that packed tile data turns back into the right picture. The cases pass bytes to Decode,
 * which makes an image of the grid's size, runs the library decoder into it and hands it back for
 * its pixels to be read. Hand-made bytes pin down the bit order within a byte, the four-byte rows
 * and the order of the tiles, and seeded random bytes are compared with a plain reference decoder.
 * The last case chains quantiser, encoder and decoder, so all three have to agree on one layout.
 */
#include "tiles/convert/tile_data_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "reference.h"
#include "tiles/convert/quantizer.h"
#include "tiles/convert/tile_encoder.h"

namespace {

using tiles::CImage;
using tiles::COLORREF;
using tiles::Palette;
using tiles::RasterOrder;

// The four colours differ, so a pixel's colour tells which index was decoded for it.
const Palette kPalette = {0x000001, 0x000002, 0x000003, 0x000004};

// The image gets its full size, 16 pixels a side for each tile, before the decoder fills it.
// Callers supply 64 bytes for each tile of the grid.
CImage Decode(const std::vector<std::uint8_t>& bytes, int x, int y, RasterOrder order,
              const Palette& palette = kPalette) {
    CImage image;
    image.Create(16 * x, 16 * y, 24);
    tiles::DecodeTileData(bytes, x, y, order, palette, image);
    return image;
}

TEST(TileDataFile, SizeIsSixtyFourBytesATile) {
    EXPECT_EQ(tiles::TileDataFileSize(1, 1), 64);
    EXPECT_EQ(tiles::TileDataFileSize(3, 2), 384);
    EXPECT_EQ(tiles::TileDataFileSize(6, 1), 384);
    EXPECT_EQ(tiles::TileDataFileSize(0, 5), 0);
    // 64 × 10^10 does not fit in 32 bits, so the product has to be formed in a wider type.
    EXPECT_EQ(tiles::TileDataFileSize(100000, 100000), 640000000000);
}

TEST(TileDataFile, BitPairsLandOnTheirPixels) {
    struct Row {
        int byte;  // offset of the one non-zero byte in a 1 × 1 tile
        std::uint8_t value;
        int x, y;  // the pixel that becomes Color #4
    };
    // A row of 16 pixels takes 4 bytes, and the lowest bit pair is the leftmost pixel. Byte 3 with
    // 0xC0 is therefore x = 3 * 4 + 3 = 15, byte 4 starts row 1, and byte 63 ends row 15.
    const Row rows[] = {
        {0, 0x03, 0, 0}, {0, 0xC0, 3, 0}, {3, 0xC0, 15, 0}, {4, 0x03, 0, 1}, {63, 0xC0, 15, 15}};
    for (const Row& row : rows) {
        std::vector<std::uint8_t> bytes(64, 0);
        bytes[row.byte] = row.value;
        const CImage image = Decode(bytes, 1, 1, RasterOrder::XThenY);
        // The whole tile is compared, so a value that also spills into another pixel fails.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(image.GetPixel(x, y),
                          (x == row.x && y == row.y) ? kPalette[3] : kPalette[0])
                    << "byte " << row.byte;
    }
}

TEST(TileDataFile, ByteDecodesLeftToRightFromItsLowestPair) {
    std::vector<std::uint8_t> bytes(64, 0);
    bytes[0] = 228;  // pairs 11 10 01 00 from the top
    const CImage image = Decode(bytes, 1, 1, RasterOrder::XThenY);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixel(x, 0), kPalette[x]);
    // The documented row example: indices 1000 3333 0000 2103 are bytes 1, 255, 0, 198.
    bytes = std::vector<std::uint8_t>(64, 0);
    // 198 is 11 00 01 10 in binary; read from the low pair up it gives 2, 1, 0, 3.
    bytes[0] = 1, bytes[1] = 255, bytes[2] = 0, bytes[3] = 198;
    const int indices[16] = {1, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 2, 1, 0, 3};
    const CImage row = Decode(bytes, 1, 1, RasterOrder::XThenY);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(row.GetPixel(x, 0), kPalette[indices[x]]) << x;
}

TEST(TileDataFile, TileRecordsFollowTheRasterOrder) {
    // Four records each filled with their own index.
    std::vector<std::uint8_t> bytes;
    // 0x55 is 01 01 01 01, so the product repeats n in all four pairs: n = 2 gives 0xAA.
    for (int n = 0; n < 4; ++n) bytes.insert(bytes.end(), 64, static_cast<std::uint8_t>(n * 0x55));
    // YThenX fills a column first: record 1 goes to tile (0, 1), which leaves record 2 for tile
    // (1, 0).
    const std::pair<RasterOrder, std::vector<int>> orders[] = {{RasterOrder::XThenY, {0, 1, 2, 3}},
                                                               {RasterOrder::YThenX, {0, 2, 1, 3}}};
    for (const auto& [order, recordAt] : orders) {
        const CImage image = Decode(bytes, 2, 2, order);
        // recordAt[tileY * 2 + tileX] is the record that fills that tile.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(image.GetPixel(16 * (t % 2) + 5, 16 * (t / 2) + 9), kPalette[recordAt[t]])
                << "order " << int(order) << " tile " << t;
    }
}

TEST(TileDataFile, DecoderAgreesWithPlainWalk) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> count(1, 6);
    for (int round = 0; round < 60; ++round) {
        const int x = count(rng), y = count(rng);
        // Rounds alternate between the enum values 0 and 1, so both orders are covered.
        const auto order = static_cast<RasterOrder>(round % 2);
        std::vector<std::uint8_t> bytes(64 * x * y);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        CImage plain;
        plain.Create(16 * x, 16 * y, 24);
        reference::DecodeTileData(bytes, x, y, order, kPalette, plain);
        ASSERT_TRUE(testing_support::SamePixels(Decode(bytes, x, y, order), plain)) << round;
    }
}

TEST(TileDataFile, RoundTripsInBothOrders) {
    std::mt19937 rng(11);
    for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX}) {
        // The grid spans 48 × 32 pixels, so a 45 × 30 source does not fill it.
        const CImage source = testing_support::RandomPicture(rng, 45, 30, false);
        const Palette palette = tiles::kDefaultPalette;
        CImage preview;
        ASSERT_TRUE(tiles::QuantizeToPalette(source, palette, 3, 2, preview));
        std::string listing, data;
        tiles::EncodeTiles(preview, palette, 3, 2, order, listing, data);

        // Decoding gives back the quantised picture exactly...
        const CImage decoded =
            Decode(std::vector<std::uint8_t>(data.begin(), data.end()), 3, 2, order, palette);
        ASSERT_TRUE(testing_support::SamePixels(decoded, preview));

        // ...and generating again from it gives the same bytes and listing.
        CImage again;
        // Quantising a picture that already holds only palette colours must change nothing, or the
        // second encoding would differ.
        ASSERT_TRUE(tiles::QuantizeToPalette(decoded, palette, 3, 2, again));
        std::string listing2, data2;
        tiles::EncodeTiles(again, palette, 3, 2, order, listing2, data2);
        EXPECT_EQ(data2, data);
        EXPECT_EQ(listing2, listing);
    }
}

}  // namespace
