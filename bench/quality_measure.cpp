// The quality figures of scripts/bench-quality: how far a quantised picture is from the photo it
// was made from, as the mean OKLab distance of their pixels, and the same after a Gaussian blur
// of 1.5 px in linear light on both (what the eye sees from a distance, where dithering mixes
// its colours). The result may be larger than the photo (a tile grid padded to 16 pixels): only
// the photo's own area counts.
// Usage: corvane_quality PHOTO RESULT   prints "MEAN BLURRED"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "tiles/convert/oklab.h"
#include "tiles/read/open_picture.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<tiles::Linear> pixels;  // in linear light
};

Picture Load(const char* path) {
    tiles::Limits limits;
    auto source = tiles::OpenPicture(path, limits);
    Picture p{source->Width(), source->Height(), {}};
    const std::vector<tiles::Rgba> rows = source->ReadRest();
    p.pixels.reserve(rows.size());
    for (tiles::Rgba px : rows) p.pixels.push_back(tiles::LinearOf(tiles::ColorOf(px)));
    return p;
}

// The top-left width × height of p.
Picture Crop(const Picture& p, int width, int height) {
    Picture c{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) c.pixels.push_back(p.pixels[std::size_t(y) * p.width + x]);
    return c;
}

Picture Blur(const Picture& p, double sigma) {
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> kernel;
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-i * i / (2 * sigma * sigma)));
        total += kernel.back();
    }
    for (double& k : kernel) k /= total;
    auto pass = [&](const Picture& in, bool across) {
        Picture out = in;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                double r = 0, g = 0, b = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = across ? std::clamp(x + i, 0, in.width - 1) : x;
                    const int sy = across ? y : std::clamp(y + i, 0, in.height - 1);
                    const tiles::Linear& s = in.pixels[std::size_t(sy) * in.width + sx];
                    const double k = kernel[std::size_t(i + radius)];
                    r += k * s.r;
                    g += k * s.g;
                    b += k * s.b;
                }
                out.pixels[std::size_t(y) * in.width + x] = {float(r), float(g), float(b)};
            }
        return out;
    };
    return pass(pass(p, true), false);
}

double MeanDistance(const Picture& a, const Picture& b) {
    double total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        total += std::sqrt(
            double(tiles::Distance2(tiles::OklabOf(a.pixels[i]), tiles::OklabOf(b.pixels[i]))));
    return total / double(a.pixels.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane_quality PHOTO RESULT\n");
        return 2;
    }
    try {
        const Picture photo = Load(argv[1]);
        Picture result = Load(argv[2]);
        if (result.width < photo.width || result.height < photo.height) {
            std::fprintf(stderr, "corvane_quality: %s is smaller than %s\n", argv[2], argv[1]);
            return 1;
        }
        result = Crop(result, photo.width, photo.height);
        std::printf("%.6f %.6f\n", MeanDistance(photo, result),
                    MeanDistance(Blur(photo, 1.5), Blur(result, 1.5)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane_quality: %s\n", e.what());
        return 1;
    }
    return 0;
}
