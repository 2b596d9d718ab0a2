// Random pictures and palettes for comparing the fast kernels with the plain loops. Channels
// come from a few values, so that ties and equal palette colours turn up often.
#pragma once

#include <random>

#include "tiles/color.h"
#include "tiles/image.h"

namespace testing_support {

inline tiles::Color RandomColor(std::mt19937& rng, bool coarse) {
    if (coarse) {
        std::uniform_int_distribution<int> pick(0, 3);
        auto channel = [&] { return pick(rng) * 10; };
        const int r = channel(), g = channel(), b = channel();
        return tiles::MakeColor(r, g, b);
    }
    return tiles::Color{std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFFF)(rng)};
}

inline tiles::Palette RandomPalette(std::mt19937& rng, bool coarse) {
    tiles::Palette palette;
    for (auto& c : palette) c = RandomColor(rng, coarse);
    return palette;
}

inline tiles::Image RandomPicture(std::mt19937& rng, int width, int height, bool coarse) {
    tiles::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, RandomColor(rng, coarse));
    return image;
}

inline bool SamePixels(const tiles::Image& a, const tiles::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

}  // namespace testing_support
