// A region of a picture read as a picture of its own: the same pixels as the whole picture cut
// by hand, however the rows are asked for and whichever source reads the file.
#include "tiles/read/region_source.h"
#include "tiles/read/open_picture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tiles::Region;
using tiles::Rgba;

const std::string kPictures = CORVANE_FIXTURES "/pictures/";

// Reads a source from its first row to its end in batches of at most step rows, the last one
// shorter if need be: five rows in steps of 2 are read as 2, 2 and 1.
std::vector<Rgba> AllRows(tiles::PictureSource& source, int step) {
    std::vector<Rgba> pixels(std::size_t(source.Width()) * std::size_t(source.Height()));
    for (int y = 0; y < source.Height(); y += step)
        source.ReadRows(std::min(step, source.Height() - y),
                        pixels.data() + std::size_t(y) * std::size_t(source.Width()));
    EXPECT_EQ(source.RowsLeft(), 0);
    return pixels;
}

TEST(RegionSourceTest, GivesThePixelsOfTheRectangle) {
    // rgb.* are 7 × 5 pictures of distinct colours; PNG and BMP stream, GIF is decoded whole.
    const Region regions[] = {{0, 0, 7, 5}, {2, 1, 3, 3}, {6, 4, 1, 1}, {0, 2, 7, 3}, {1, 0, 6, 1}};
    for (const char* name : {"rgb.png", "rgb.bmp", "rgb.gif"}) {
        auto whole = tiles::OpenPicture(kPictures + name, tiles::Limits{});
        const std::vector<Rgba> all = AllRows(*whole, 5);
        for (const Region& r : regions) {
            std::vector<Rgba> expected;
            // Rows of the whole picture are 7 pixels apart, so region 2,1,3,3 starts at all[9] and
            // its next rows at 16 and 23.
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) expected.push_back(all[y * 7 + x]);
            // 16 exceeds every region's height, so that step asks for all rows at once. AllRows
            // uses a source up, hence a fresh one for each step.
            for (int step : {1, 2, 16}) {
                tiles::RegionSource region(tiles::OpenPicture(kPictures + name, tiles::Limits{}),
                                           r);
                ASSERT_EQ(region.Width(), r.width);
                ASSERT_EQ(region.Height(), r.height);
                EXPECT_EQ(AllRows(region, step), expected)
                    << name << " region " << r.x << "," << r.y << "," << r.width << "," << r.height
                    << " in steps of " << step;
            }
        }
    }
}

TEST(RegionSourceTest, RefusesARectangleOutsideThePicture) {
    // One column too wide, one row too many, a start just past the right edge, a negative start,
    // an empty width, and a width for which x + width exceeds the largest int, so a plain sum
    // could not be trusted to reject it.
    const Region outside[] = {{0, 0, 8, 5},  {0, 0, 7, 6}, {7, 0, 1, 1},
                              {-1, 0, 2, 2}, {0, 0, 0, 3}, {3, 3, 2147483647, 1}};
    for (const Region& r : outside) {
        // The predicate and the constructor are both checked, so that they cannot disagree on
        // these rectangles.
        EXPECT_FALSE(tiles::RegionInside(r, 7, 5)) << r.x << "," << r.y << "," << r.width;
        EXPECT_THROW(
            tiles::RegionSource(tiles::OpenPicture(kPictures + "rgb.png", tiles::Limits{}), r),
            std::invalid_argument);
    }
}

TEST(RegionSourceTest, KeepsTheStoredPalette) {
    auto plain = tiles::OpenPicture(kPictures + "palette.png", tiles::Limits{});
    tiles::RegionSource region(tiles::OpenPicture(kPictures + "palette.png", tiles::Limits{}),
                               {1, 0, 2, 1});
    // Without this, two empty palettes would compare equal and the test would prove nothing.
    EXPECT_FALSE(region.StoredPalette().empty());
    EXPECT_EQ(region.StoredPalette(), plain->StoredPalette());
}

}  // namespace
