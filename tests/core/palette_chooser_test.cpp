// The palette chosen for a picture: exactly the colours of a picture of at most four (lightest
// first), the transparent slot left out, four well-spread colours for a gradient, the centres of
// clusters, exact black and white where the picture has them, and the same choice every time and
// nearly the same after a small edit.
#include "tiles/convert/palette_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tiles/convert/oklab.h"
#include "tiles/read/image_source.h"

namespace {

using tiles::Color;
using tiles::Image;
using tiles::MakeColor;
using tiles::Palette;

Palette Choose(const Image& image, const tiles::Transparency& rule = {}) {
    tiles::ImageSource source(image, "memory");
    return tiles::ChoosePalette(source, {(image.Width() + 15) / 16, (image.Height() + 15) / 16},
                                rule);
}

// A picture of stripes, the colours as often as given.
Image Stripes(const std::vector<Color>& colours, int width = 37, int height = 23) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, colours[(x + y) % colours.size()]);
    return image;
}

double Distance(Color p, Color q) {
    return std::sqrt(tiles::Distance2(tiles::OklabOf(p), tiles::OklabOf(q)));
}

struct FewCase {
    const char* name;
    std::vector<Color> colours;  // in the picture, any order
    Palette expected;            // lightest first, the last repeated
};

TEST(ChoosePalette, PicturesOfFewColoursGetExactlyThoseLightestFirst) {
    const Color white = MakeColor(255, 255, 255), black = MakeColor(0, 0, 0),
                red = MakeColor(200, 30, 40), teal = MakeColor(20, 140, 130),
                pale = MakeColor(250, 240, 200);
    const std::vector<FewCase> cases = {
        {"one", {red}, {red, red, red, red}},
        {"two", {black, white}, {white, black, black, black}},
        {"three", {red, pale, black}, {pale, red, black, black}},
        {"four", {teal, black, red, white}, {white, teal, red, black}},
    };
    for (const FewCase& c : cases) EXPECT_EQ(Choose(Stripes(c.colours)), c.expected) << c.name;
}

TEST(ChoosePalette, TheTransparentSlotIsLeftOut) {
    // Four opaque colours and a transparent one: three are chosen for the opaque pixels, and the
    // transparent slot holds the colour under the transparent pixels.
    Image image = Stripes({MakeColor(0, 0, 0), MakeColor(250, 250, 250), MakeColor(250, 0, 0)});
    class Clear final : public tiles::PictureSource {
      public:
        explicit Clear(const Image& image)
            : PictureSource("memory", image.Width(), image.Height(), true), m_image(image) {}
        void ReadRows(int count, tiles::Rgba* out) override {
            const int first = Height() - RowsLeft();
            TakeRows(count);
            for (int r = 0; r < count; ++r)
                for (int x = 0; x < Width(); ++x)
                    *out++ = x < 3 ? tiles::MakeRgba(0, 255, 0, 0)
                                   : tiles::OpaquePixel(m_image.Pixel(x, first + r));
        }

      private:
        const Image& m_image;
    };
    Clear source(image);
    const Palette palette = tiles::ChoosePalette(source, {3, 2}, {1, 1});
    EXPECT_EQ(palette, (Palette{MakeColor(250, 250, 250), MakeColor(0, 255, 0),
                                MakeColor(250, 0, 0), MakeColor(0, 0, 0)}));
}

TEST(ChoosePalette, AGradientGetsFourWellSpreadColours) {
    Image image(256, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 256; ++x) image.SetPixel(x, y, MakeColor(x, x, x));
    const Palette palette = Choose(image);
    // Greys, but for the rounding of a channel to 8 bits.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(tiles::RedOf(palette[k]), tiles::GreenOf(palette[k]), 1) << k;
        EXPECT_NEAR(tiles::RedOf(palette[k]), tiles::BlueOf(palette[k]), 1) << k;
    }
    // Lightest first, each about a quarter of the lightness range from the next.
    for (int k = 0; k + 1 < 4; ++k) {
        const double step = tiles::OklabOf(palette[k]).L - tiles::OklabOf(palette[k + 1]).L;
        EXPECT_GT(step, 0.17) << k;
        EXPECT_LT(step, 0.33) << k;
    }
}

// Four blobs of noisy colours: the chosen colours are their centres.
Image Clusters(std::mt19937& rng, const std::vector<Color>& centres) {
    Image image(128, 96);
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Color c = centres[(x / 32 + y / 48) % centres.size()];
            auto channel = [&](int v) {
                return std::clamp(int(std::lround(v + noise(rng))), 0, 255);
            };
            image.SetPixel(x, y,
                           MakeColor(channel(tiles::RedOf(c)), channel(tiles::GreenOf(c)),
                                     channel(tiles::BlueOf(c))));
        }
    return image;
}

TEST(ChoosePalette, ClustersGetTheirCentres) {
    std::mt19937 rng(21);
    const std::vector<Color> centres = {MakeColor(230, 220, 60), MakeColor(40, 160, 70),
                                        MakeColor(150, 60, 170), MakeColor(40, 40, 80)};
    const Palette palette = Choose(Clusters(rng, centres));
    // Lightest first, as the centres are listed.
    for (int k = 0; k < 4; ++k) EXPECT_LT(Distance(palette[k], centres[k]), 0.02) << k;
}

TEST(ChoosePalette, DeterministicAndStableUnderSmallEdits) {
    std::mt19937 rng(23);
    Image image = Clusters(rng, {MakeColor(250, 200, 160), MakeColor(90, 170, 220),
                                 MakeColor(120, 80, 40), MakeColor(20, 30, 20)});
    // A photo-like smooth shading over the blobs.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Color c = image.Pixel(x, y);
            const int shade = (x + y) / 16;
            image.SetPixel(x, y,
                           MakeColor(std::min(255, tiles::RedOf(c) + shade), tiles::GreenOf(c),
                                     tiles::BlueOf(c)));
        }
    const Palette first = Choose(image);
    EXPECT_EQ(Choose(image), first);
    // Forty pixels painted another colour.
    for (int i = 0; i < 40; ++i)
        image.SetPixel(int(rng() % 128), int(rng() % 96), MakeColor(255, 0, 255));
    const Palette edited = Choose(image);
    for (int k = 0; k < 4; ++k) EXPECT_LT(Distance(edited[k], first[k]), 0.01) << k;
}

// Noisy colours around centres, each over a share of the pixels (in stripes), and exact colours
// on some of them.
Image Shares(std::mt19937& rng, const std::vector<std::pair<Color, int>>& centres,
             double noise = 8) {
    Image image(200, 100);
    std::normal_distribution<double> wobble(0, noise);
    std::vector<Color> at;
    for (const auto& [colour, per1000] : centres) at.insert(at.end(), per1000, colour);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Color c = at[std::size_t(x * 5 + y * 997) % at.size()];
            auto channel = [&](int v) {
                return std::clamp(int(std::lround(v + wobble(rng))), 0, 255);
            };
            image.SetPixel(x, y,
                           MakeColor(channel(tiles::RedOf(c)), channel(tiles::GreenOf(c)),
                                     channel(tiles::BlueOf(c))));
        }
    return image;
}

// Black outlines and white highlights drawn exactly: the palette has 000000 and FFFFFF, not a
// near-black such as 010000. A picture whose darkest pixels are only near black keeps its own.
TEST(ChoosePalette, ExactBlackAndWhiteWhereThePictureHasThem) {
    const Color black = MakeColor(0, 0, 0), white = MakeColor(255, 255, 255);
    std::mt19937 rng(37);
    Image drawn = Shares(rng,
                         {{MakeColor(200, 60, 50), 400},
                          {MakeColor(60, 120, 200), 400},
                          {MakeColor(2, 1, 1), 100},
                          {MakeColor(252, 253, 251), 100}},
                         1);
    for (int x = 0; x < drawn.Width(); ++x) {
        drawn.SetPixel(x, 0, black);
        drawn.SetPixel(x, 1, white);
    }
    const Palette palette = Choose(drawn);
    EXPECT_EQ(palette[0], white);
    EXPECT_EQ(palette[3], black);

    Image near = Shares(rng,
                        {{MakeColor(200, 60, 50), 400},
                         {MakeColor(60, 120, 200), 400},
                         {MakeColor(14, 10, 8), 100},
                         {MakeColor(240, 242, 236), 100}},
                        2);
    const Palette own = Choose(near);
    EXPECT_NE(own[0], white);
    EXPECT_NE(own[3], black);
    EXPECT_LT(Distance(own[3], MakeColor(14, 10, 8)), 0.03);
}

}  // namespace
