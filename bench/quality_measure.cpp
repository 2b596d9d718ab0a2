// The quality figures of scripts/bench-quality: how far a quantised picture is from the photo it
// was made from. The result may be larger than the photo (a tile grid padded to 16 pixels): only
// the photo's own area counts. Prints one line of seven figures:
//   MEAN      the mean OKLab distance of the pixels;
//   BLURRED   the same after a Gaussian blur of 1.5 px in linear light on both (what the eye sees
//             from a distance, where dithering mixes its colours);
//   DARK, LIGHT, SATURATED  the mean distance on the photo's 3 % darkest pixels, its 3 %
//             lightest and its 3 % of the strongest colour (OKLab chroma): the small subjects an
//             artist keeps (outlines and pupils, highlights and white things, one red object);
//   DOTS      lone dots in smooth areas: pixels of the result whose colour none of their 8
//             neighbours has and that lie more than 0.25 in OKLab from their neighbours' mean,
//             counted where the photo's 5 × 5 spread (the root mean squared OKLab distance from
//             the 5 × 5 mean) is under 0.02;
//   BLOCKS    how much a 16 × 16 tile grid shows: over the pairs of horizontally or vertically
//             adjacent pixels, the colour step (OKLab distance) of the result less the photo's
//             own step there, its mean over the pairs that straddle a tile border less its mean
//             over the pairs inside tiles. About 0 where every tile is drawn alike (one palette);
//             positive where tiles with palettes of their own meet in a smooth area.
// Usage: corvane_quality PHOTO RESULT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numeric>
#include <vector>

#include "tiles/convert/oklab.h"
#include "tiles/read/open_picture.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<tiles::Rgba> colours;   // as stored, alpha ignored
    std::vector<tiles::Linear> pixels;  // in linear light
};

Picture Load(const char* path) {
    tiles::Limits limits;
    auto source = tiles::OpenPicture(path, limits);
    Picture p{source->Width(), source->Height(), source->ReadRest(), {}};
    p.pixels.reserve(p.colours.size());
    for (tiles::Rgba& px : p.colours) {
        px &= 0xFFFFFFu;
        p.pixels.push_back(tiles::LinearOf(tiles::ColorOf(px)));
    }
    return p;
}

// The top-left width × height of p.
Picture Crop(const Picture& p, int width, int height) {
    Picture c{width, height, {}, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            c.colours.push_back(p.colours[std::size_t(y) * p.width + x]);
            c.pixels.push_back(p.pixels[std::size_t(y) * p.width + x]);
        }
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

std::vector<tiles::Lab> LabOf(const Picture& p) {
    std::vector<tiles::Lab> lab;
    lab.reserve(p.pixels.size());
    for (const tiles::Linear& c : p.pixels) lab.push_back(tiles::OklabOf(c));
    return lab;
}

double Distance(const tiles::Lab& p, const tiles::Lab& q) {
    return std::sqrt(double(tiles::Distance2(p, q)));
}

double MeanDistance(const std::vector<tiles::Lab>& a, const std::vector<tiles::Lab>& b) {
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) total += Distance(a[i], b[i]);
    return total / double(a.size());
}

// The mean distance on the 3 % of the pixels that rank highest by key (ties by position).
template <typename Key>
double MeanOnTop(const std::vector<tiles::Lab>& photo, const std::vector<tiles::Lab>& result,
                 Key key) {
    std::vector<std::size_t> order(photo.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t n = std::max<std::size_t>(1, photo.size() * 3 / 100);
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(n), order.end(),
                      [&](std::size_t x, std::size_t y) {
                          const double kx = key(photo[x]), ky = key(photo[y]);
                          return kx != ky ? kx > ky : x < y;
                      });
    double total = 0;
    for (std::size_t j = 0; j < n; ++j) total += Distance(photo[order[j]], result[order[j]]);
    return total / double(n);
}

long LoneDots(const Picture& result, const std::vector<tiles::Lab>& photo,
              const std::vector<tiles::Lab>& quantised) {
    const int w = result.width, h = result.height;
    auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    long dots = 0;
    for (int y = 2; y + 2 < h; ++y)
        for (int x = 2; x + 2 < w; ++x) {
            const tiles::Rgba c = result.colours[at(x, y)];
            bool alone = true;
            tiles::Lab mean;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    alone = alone && result.colours[at(x + dx, y + dy)] != c;
                    const tiles::Lab& q = quantised[at(x + dx, y + dy)];
                    mean = {mean.L + q.L / 8, mean.a + q.a / 8, mean.b + q.b / 8};
                }
            if (!alone || Distance(quantised[at(x, y)], mean) <= 0.25) continue;
            tiles::Lab centre;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const tiles::Lab& q = photo[at(x + dx, y + dy)];
                    centre = {centre.L + q.L / 25, centre.a + q.a / 25, centre.b + q.b / 25};
                }
            double spread = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    spread += tiles::Distance2(photo[at(x + dx, y + dy)], centre) / 25;
            if (std::sqrt(spread) < 0.02) ++dots;
        }
    return dots;
}

double Blocks(const Picture& photo, const std::vector<tiles::Lab>& a,
              const std::vector<tiles::Lab>& b) {
    constexpr int kTile = 16;
    const int w = photo.width, h = photo.height;
    auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    double border = 0, inside = 0;
    long borders = 0, insides = 0;
    // The pair (x, y)-(x + dx, y + dy) straddles a border when its first pixel ends a tile.
    auto pair = [&](int x, int y, int dx, int dy) {
        const double step = Distance(b[at(x, y)], b[at(x + dx, y + dy)]) -
                            Distance(a[at(x, y)], a[at(x + dx, y + dy)]);
        if ((dx ? x : y) % kTile == kTile - 1) {
            border += step;
            ++borders;
        } else {
            inside += step;
            ++insides;
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x) pair(x, y, 1, 0);
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x) pair(x, y, 0, 1);
    if (borders == 0 || insides == 0) return 0;  // a picture of one tile has no border
    return border / double(borders) - inside / double(insides);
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
        const std::vector<tiles::Lab> a = LabOf(photo), b = LabOf(result);
        const double mean = MeanDistance(a, b);
        const double blurred = MeanDistance(LabOf(Blur(photo, 1.5)), LabOf(Blur(result, 1.5)));
        const double dark = MeanOnTop(a, b, [](const tiles::Lab& c) { return -double(c.L); });
        const double light = MeanOnTop(a, b, [](const tiles::Lab& c) { return double(c.L); });
        const double saturated = MeanOnTop(
            a, b, [](const tiles::Lab& c) { return std::sqrt(double(c.a * c.a + c.b * c.b)); });
        std::printf("%.6f %.6f %.6f %.6f %.6f %ld %.6f\n", mean, blurred, dark, light, saturated,
                    LoneDots(result, a, b), Blocks(photo, a, b));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane_quality: %s\n", e.what());
        return 1;
    }
    return 0;
}
