#include "tiles/image.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using tiles::Color;
using tiles::Image;
using tiles::MakeColor;

// Every pixel of image is black.
bool AllBlack(const Image& image) {
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.Pixel(x, y) != Color{}) return false;
    return true;
}

// Small pictures come from the heap, large ones straight from the system (past 1 MiB, and
// past a 2 MiB boundary): each starts black, copies are equal and independent, and a moved
// picture keeps its pixels.
TEST(Image, StartsBlackAndCopiesAndMovesItsPixels) {
    const struct {
        int width, height;
    } sizes[] = {{2, 1}, {3, 7}, {512, 511}, {512, 512}, {1000, 1049}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " × " << size.height);
        Image image(size.width, size.height);
        ASSERT_EQ(image.Width(), size.width);
        ASSERT_EQ(image.Height(), size.height);
        EXPECT_TRUE(AllBlack(image));
        const int lastX = size.width - 1, lastY = size.height - 1;
        image.SetPixel(0, 0, MakeColor(1, 2, 3));
        image.SetPixel(lastX, lastY, MakeColor(250, 251, 252));

        Image copy(image);
        EXPECT_EQ(copy.Pixel(lastX, lastY), MakeColor(250, 251, 252));
        copy.SetPixel(0, 0, MakeColor(9, 9, 9));
        EXPECT_EQ(image.Pixel(0, 0), MakeColor(1, 2, 3));

        Image assigned(2, 2);
        assigned = copy;
        EXPECT_EQ(assigned.Pixel(0, 0), MakeColor(9, 9, 9));
        EXPECT_EQ(assigned.Width(), size.width);

        const Image moved(std::move(image));
        EXPECT_EQ(moved.Pixel(0, 0), MakeColor(1, 2, 3));
        EXPECT_EQ(moved.Row(lastY)[lastX], MakeColor(250, 251, 252));
    }
}

TEST(Image, NoPixelsMakeAnEmptyPicture) {
    for (const auto& [width, height] : {std::pair{0, 5}, {5, 0}, {-1, 3}}) {
        const Image image(width, height);
        EXPECT_TRUE(image.Empty());
        EXPECT_EQ(image.Height(), 0);
        EXPECT_TRUE(Image(image).Empty());
    }
}

}  // namespace
