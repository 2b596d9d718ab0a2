// The benchmarks' input: a side × side picture (side × height when a height is given) of random
// colours, the worst case for every stage (no runs, all four palette colours everywhere).
#pragma once

#include <random>

#include "tiles/image.h"

namespace bench {

inline tiles::Image Noise(int side, int height = 0) {
    if (height <= 0) height = side;
    tiles::Image image(side, height);
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y) {
        tiles::Color* row = image.Row(y);
        for (int x = 0; x < side; ++x)
            row[x] = tiles::Color{static_cast<std::uint32_t>(rng() & 0xFFFFFF)};
    }
    return image;
}

}  // namespace bench
