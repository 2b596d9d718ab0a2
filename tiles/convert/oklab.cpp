#include "tiles/convert/oklab.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tiles {

namespace {

// Roots by Newton's method from above, in double: each step only adds, multiplies and divides,
// and the iteration stops where it stops falling, so the result does not depend on a library.
double CubeRootOf(double a) {
    if (a <= 0) return 0;
    double y = a > 1 ? a : 1;
    for (int i = 0; i < 400; ++i) {
        const double next = (2 * y + a / (y * y)) / 3;
        if (next >= y) break;
        y = next;
    }
    return y;
}

double FifthRootOf(double a) {
    if (a <= 0) return 0;
    double y = a > 1 ? a : 1;
    for (int i = 0; i < 400; ++i) {
        const double y2 = y * y;
        const double next = (4 * y + a / (y2 * y2)) / 5;
        if (next >= y) break;
        y = next;
    }
    return y;
}

// The sRGB transfer curve and its inverse, v and the result 0..1.
double Decode(double v) {
    if (v <= 0.04045) return v / 12.92;
    const double x = (v + 0.055) / 1.055;
    return x * x * FifthRootOf(x * x);  // x^2.4 = x^2 · x^(2/5)
}

double Encode(double linear) {
    if (linear <= 0.0031308) return linear * 12.92;
    const double root = std::sqrt(linear);                      // exact in IEEE arithmetic
    return 1.055 * std::sqrt(root) * CubeRootOf(root) - 0.055;  // x^(5/12) = x^(1/4) · x^(1/6)
}

constexpr int kEncodeSteps = 4096;

struct EncodeTable {
    std::array<float, kEncodeSteps + 2> values;
    EncodeTable() {
        for (int i = 0; i <= kEncodeSteps; ++i)
            values[i] = static_cast<float>(255 * Encode(double(i) / kEncodeSteps));
        values[kEncodeSteps + 1] = values[kEncodeSteps];
    }
};

}  // namespace

const std::array<float, 256>& LinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = static_cast<float>(Decode(c / 255.0));
        return t;
    }();
    return table;
}

float EncodedOf(float linear) {
    static const EncodeTable table;
    const float x = std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps;
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return table.values[i] + (table.values[i + 1] - table.values[i]) * f;
}

float CubeRoot(float x) {
    if (x == 0 || x != x) return 0.0f;
    const bool negative = x < 0;
    const float a = negative ? -x : x;
    // A first guess from the exponent bits (within a few per cent), then three Newton steps.
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) / 3 + 0x2A514067u);
    for (int i = 0; i < 3; ++i) y = (y + y + a / (y * y)) * (1.0f / 3.0f);
    return negative ? -y : y;
}

Lab OklabOf(Linear c) {
    const float l = 0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b;
    const float m = 0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b;
    const float s = 0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b;
    const float l3 = CubeRoot(l), m3 = CubeRoot(m), s3 = CubeRoot(s);
    return {0.2104542553f * l3 + 0.7936177850f * m3 - 0.0040720468f * s3,
            1.9779984951f * l3 - 2.4285922050f * m3 + 0.4505937099f * s3,
            0.0259040371f * l3 + 0.7827717662f * m3 - 0.8086757660f * s3};
}

Linear LinearOf(Lab c) {
    const float l3 = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
    const float m3 = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
    const float s3 = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
    const float l = l3 * l3 * l3, m = m3 * m3 * m3, s = s3 * s3 * s3;
    return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
            -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
            -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

namespace {

// The channel value whose linear light is nearest to linear.
int NearestChannel(float linear) {
    const auto& table = LinearTable();
    const auto above = std::lower_bound(table.begin(), table.end(), linear);
    if (above == table.begin()) return 0;
    if (above == table.end()) return 255;
    const int hi = static_cast<int>(above - table.begin());
    return linear - table[hi - 1] <= table[hi] - linear ? hi - 1 : hi;
}

}  // namespace

Color ColorOfLinear(Linear c) {
    return MakeColor(NearestChannel(c.r), NearestChannel(c.g), NearestChannel(c.b));
}

}  // namespace tiles
