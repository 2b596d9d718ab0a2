#include "tiles/kernels/row_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "reference.h"
#include "tests/support/picture_files.h"
#include "tiles/tile_layout.h"

namespace tiles {

// Test output names a level as the benchmarks do: "baseline", "avx2", "avx512".
void PrintTo(InstructionSet set, std::ostream* os) {
    *os << InstructionSetName(set);
}

}  // namespace tiles

namespace {

using tiles::Color;
using tiles::InstructionSet;
using tiles::MakeColor;
using tiles::Palette;

constexpr std::uint8_t kUntouched = 0xA5;

// Every kernel test runs at each instruction-set level; a level this processor lacks is skipped.
class AtLevel : public ::testing::TestWithParam<InstructionSet> {
  protected:
    void SetUp() override {
        if (!tiles::UseInstructionSet(GetParam()))
            GTEST_SKIP() << "this processor lacks " << tiles::InstructionSetName(GetParam());
    }
    void TearDown() override { tiles::UseInstructionSet(m_before); }

  private:
    InstructionSet m_before = tiles::ActiveInstructionSet();
};

// Pixel counts that cover every partial byte and every partial vector, and a long row.
std::vector<std::size_t> Counts() {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 40; ++n) counts.push_back(n);
    for (std::size_t n : {63, 64, 65, 127, 128, 129, 255, 256, 1000, 4099}) counts.push_back(n);
    return counts;
}

// A pixel with a random alpha byte, which every kernel ignores.
tiles::Rgba RandomPixel(std::mt19937& rng, bool coarse) {
    return tiles::BitsOf(testing_support::RandomColor(rng, coarse)) | (rng() & 0xFF000000u);
}

// A palette drawn from three coarse colours: most of them repeat a colour.
Palette RepeatingPalette(std::mt19937& rng) {
    const Color few[3] = {testing_support::RandomColor(rng, true),
                          testing_support::RandomColor(rng, true),
                          testing_support::RandomColor(rng, true)};
    Palette palette;
    for (auto& c : palette) c = few[rng() % 3];
    return palette;
}

// Decoded pixels, and opaque ones as a BMP stores them (blue, green, red, and for four bytes a
// byte that is ignored), quantised straight from those bytes.
TEST_P(AtLevel, QuantizePackAgreesWithPlainLoop) {
    const struct {
        const char* name;
        tiles::PixelLayout layout;
    } layouts[] = {{"rgba", tiles::PixelLayout::Rgba},
                   {"bgr", tiles::PixelLayout::Bgr},
                   {"bgrx", tiles::PixelLayout::Bgrx}};
    std::mt19937 rng(7);
    for (int round = 0; round < 36; ++round) {
        // Coarse channels make ties frequent, repeating palettes equal colours.
        const bool coarse = round % 3 != 2;
        const Palette palette =
            round % 3 == 1 ? RepeatingPalette(rng) : testing_support::RandomPalette(rng, coarse);
        const tiles::PaletteTable table(palette);
        for (const auto& [name, layout] : layouts) {
            const std::size_t bytes = tiles::BytesPerPixel(layout);
            for (std::size_t count : Counts()) {
                std::vector<tiles::Rgba> pixels(count);
                for (auto& p : pixels) p = RandomPixel(rng, coarse);
                // One byte in front, so that rows start at every alignment, and nothing after
                // the row, so that a kernel reading past it is caught by the sanitizers.
                std::vector<std::uint8_t> stored(1 + bytes * count);
                for (std::size_t p = 0; p < count; ++p) {
                    std::uint8_t* at = stored.data() + 1 + bytes * p;
                    const tiles::Color c = tiles::ColorOf(pixels[p]);
                    if (layout == tiles::PixelLayout::Rgba) {
                        std::memcpy(at, &pixels[p], 4);
                    } else {
                        at[0] = static_cast<std::uint8_t>(tiles::BlueOf(c));
                        at[1] = static_cast<std::uint8_t>(tiles::GreenOf(c));
                        at[2] = static_cast<std::uint8_t>(tiles::RedOf(c));
                        if (bytes == 4) at[3] = static_cast<std::uint8_t>(rng());
                    }
                }
                std::vector<std::uint8_t> packed((count + 3) / 4 + 8, kUntouched);
                if (layout == tiles::PixelLayout::Rgba) {
                    // Decoded rows are aligned for their pixels.
                    std::vector<tiles::Rgba> aligned(count + 1);
                    std::memcpy(aligned.data() + 1, stored.data() + 1, 4 * count);
                    tiles::QuantizePackRow(aligned.data() + 1, count, table, packed.data());
                } else {
                    tiles::QuantizePackRow(stored.data() + 1, layout, count, table, packed.data());
                }

                std::vector<std::uint8_t> expected((count + 3) / 4 + 8, kUntouched);
                for (std::size_t p = 0; p < (count + 3) / 4 * 4; ++p) {
                    if (p % 4 == 0) expected[p / 4] = 0;
                    if (p < count)
                        expected[p / 4] |=
                            reference::PackedIndex(tiles::ColorOf(pixels[p]), palette)
                            << 2 * (p % 4);
                }
                ASSERT_EQ(packed, expected)
                    << "round " << round << ", " << name << ", " << count << " pixels";
            }
        }
    }
}

// The listing is a function of the packed bytes alone: formatted from the plain encoder's bytes
// it is the plain encoder's listing.
TEST_P(AtLevel, ListingFromPackedBytesIsThePlainListing) {
    std::mt19937 rng(9);
    for (int round = 0; round < 12; ++round) {
        const Palette palette = testing_support::RandomPalette(rng, false);
        const int xTiles = 1 + round % 5, yTiles = 1 + round / 5;
        tiles::Image preview(16 * xTiles, 16 * yTiles);
        for (int y = 0; y < preview.Height(); ++y)
            for (int x = 0; x < preview.Width(); ++x) preview.SetPixel(x, y, palette[rng() % 4]);
        std::string listing, data;
        reference::EncodeTiles(preview, palette, xTiles, yTiles, tiles::RasterOrder::XThenY,
                               listing, data);

        // Every count of longs from the start, so that every tail length is formatted.
        const std::size_t longs = data.size() / 4;
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, longs - 1, longs}) {
            std::string out(33 * n + 40, '#');
            tiles::FormatListing(reinterpret_cast<const std::uint8_t*>(data.data()), n, out.data());
            ASSERT_EQ(out, listing.substr(0, 33 * n) + std::string(40, '#')) << n << " longs";
        }
    }
}

TEST_P(AtLevel, ListingLineSpelledOut) {
    // Pixels 0..15 with indexes 0,1,2,3 repeating, then all 3s, then the bytes of 0x1B2D4E93.
    const std::uint8_t packed[12] = {0xE4, 0xE4, 0xE4, 0xE4, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0x93, 0x4E, 0x2D, 0x1B};
    std::string out(99, '#');
    tiles::FormatListing(packed, 3, out.data());
    EXPECT_EQ(out,
              "     LONG %%3210_3210_3210_3210\r\n"
              "     LONG %%3333_3333_3333_3333\r\n"
              "     LONG %%0123_0231_1032_2103\r\n");
}

TEST_P(AtLevel, UnpackMatchesThePlainDecoder) {
    std::mt19937 rng(10);
    for (int round = 0; round < 8; ++round) {
        const Palette palette = testing_support::RandomPalette(rng, false);
        // One tile of random bytes, decoded by the plain loop: pixel p of the stream is the
        // tile's pixel (p % 16, p / 16).
        std::vector<std::uint8_t> bytes(65);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        tiles::Image plain(16, 16);
        reference::DecodeTileData({bytes.data() + 1, 64}, 1, 1, tiles::RasterOrder::XThenY, palette,
                                  plain);

        std::vector<std::size_t> counts;
        for (std::size_t n = 0; n <= 40; ++n) counts.push_back(n);
        for (std::size_t n : {63, 64, 65, 129, 255, 256}) counts.push_back(n);
        for (std::size_t count : counts) {
            std::vector<Color> out(count + 8, Color{0xDEADBEEF});
            tiles::UnpackRow(bytes.data() + 1, count, palette, out.data());
            std::vector<Color> expected(count + 8, Color{0xDEADBEEF});
            for (std::size_t p = 0; p < count; ++p)
                expected[p] = plain.Pixel(static_cast<int>(p % 16), static_cast<int>(p / 16));
            ASSERT_EQ(out, expected) << "round " << round << ", " << count << " pixels";
        }
    }
}

// The widenings of decoded rows (red, green, blue) and of BMP rows (blue, green, red, and a
// fourth byte that is ignored).
TEST_P(AtLevel, ExpandGivesOpaquePixelsAndWritesNothingMore) {
    struct Layout {
        const char* name;
        void (*expand)(const std::uint8_t*, std::size_t, tiles::Rgba*);
        std::size_t bytes;     // per pixel
        int red, green, blue;  // byte of each channel within a pixel
    };
    const Layout layouts[] = {{"rgb", tiles::ExpandRgbRow, 3, 0, 1, 2},
                              {"bgr", tiles::ExpandBgrRow, 3, 2, 1, 0},
                              {"bgrx", tiles::ExpandBgrxRow, 4, 2, 1, 0}};
    std::mt19937 rng(12);
    for (const Layout& layout : layouts) {
        for (std::size_t count : Counts()) {
            // The row ends where its buffer ends, so a kernel reading past it would be caught by
            // the sanitizers.
            std::vector<std::uint8_t> in(layout.bytes * count);
            for (auto& b : in) b = static_cast<std::uint8_t>(rng());
            std::vector<tiles::Rgba> out(count + 8, 0xDEADBEEF), expected(count + 8, 0xDEADBEEF);
            for (std::size_t p = 0; p < count; ++p) {
                const std::uint8_t* pixel = in.data() + layout.bytes * p;
                expected[p] =
                    tiles::MakeRgba(pixel[layout.red], pixel[layout.green], pixel[layout.blue]);
            }
            layout.expand(in.data(), count, out.data());
            ASSERT_EQ(out, expected) << layout.name << ", " << count << " pixels";
        }
    }
}

// The engine sits on the kernels: at every level it gives the plain loops' preview and bytes, in
// both raster orders.
TEST_P(AtLevel, EngineAgreesWithPlainLoops) {
    std::mt19937 rng(11);
    for (int round = 0; round < 18; ++round) {
        const bool coarse = round % 3 != 2;
        const Palette palette =
            round % 3 == 1 ? RepeatingPalette(rng) : testing_support::RandomPalette(rng, coarse);
        const int xTiles = 1 + static_cast<int>(rng() % 4),
                  yTiles = 1 + static_cast<int>(rng() % 3);
        // Sources smaller, equal and larger than the grid, with widths off every alignment.
        const int width = 16 * xTiles + static_cast<int>(rng() % 41) - 20;
        const int height = 16 * yTiles + static_cast<int>(rng() % 21) - 10;
        const tiles::Image source =
            testing_support::RandomPicture(rng, std::max(width, 1), std::max(height, 1), coarse);
        tiles::Image plain;
        reference::QuantizeToPalette(source, palette, xTiles, yTiles, plain);

        for (tiles::RasterOrder order : {tiles::RasterOrder::XThenY, tiles::RasterOrder::YThenX}) {
            std::string plainListing, plainData;
            reference::EncodeTiles(plain, palette, xTiles, yTiles, order, plainListing, plainData);
            tiles::Image preview;
            const std::string data =
                testing_support::PackTiles(source, palette, {xTiles, yTiles, order}, &preview);
            ASSERT_TRUE(testing_support::SamePixels(preview, plain)) << round;
            ASSERT_EQ(data, plainData) << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, AtLevel,
                         ::testing::Values(InstructionSet::Baseline, InstructionSet::Avx2,
                                           InstructionSet::Avx512),
                         [](const ::testing::TestParamInfo<InstructionSet>& row) {
                             return std::string(tiles::InstructionSetName(row.param));
                         });

// Alpha 0 counts as clear, 1 to 254 as partly, 255 as neither; counts add to what the caller
// holds, over rows of any length.
TEST(CountAlpha, CountsClearAndPartlyTransparentPixels) {
    std::mt19937 rng(9);
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1001}}) {
        std::vector<tiles::Rgba> pixels(count);
        std::uint64_t clear = 5, partly = 3;
        for (tiles::Rgba& p : pixels) {
            const int alpha = std::array{0, 1, 128, 254, 255, 255}[rng() % 6];
            p = tiles::MakeRgba(200, 100, 50, alpha);
            clear += alpha == 0;
            partly += alpha > 0 && alpha < 255;
        }
        std::uint64_t gotClear = 5, gotPartly = 3;
        tiles::CountAlpha(pixels.data(), count, gotClear, gotPartly);
        EXPECT_EQ(gotClear, clear) << count;
        EXPECT_EQ(gotPartly, partly) << count;
    }
}

TEST(InstructionSets, BaselineIsAlwaysThereAndTheActiveLevelIsSupported) {
    EXPECT_TRUE(tiles::IsSupported(InstructionSet::Baseline));
    EXPECT_TRUE(tiles::IsSupported(tiles::ActiveInstructionSet()));
}

}  // namespace
