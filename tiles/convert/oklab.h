// Colours in linear light and in OKLab, the perceptual space in which the palette is chosen and
// `--match oklab` measures. Every function here uses only IEEE additions, multiplications,
// divisions and square roots (no library power or root functions, no fused multiply-adds), so
// that the results are the same bits on every processor and at every instruction-set level.
#pragma once

#include <array>

#include "tiles/color.h"

namespace tiles {

// A colour in OKLab: L from 0 (black) to 1 (white), a and b about -0.4..0.4.
struct Lab {
    float L = 0, a = 0, b = 0;
};

// A colour in linear light, each channel 0..1 for colours inside sRGB.
struct Linear {
    float r = 0, g = 0, b = 0;
};

// The 256 8-bit sRGB channel values in linear light (the sRGB transfer curve).
const std::array<float, 256>& LinearTable();

// An 8-bit channel in linear light.
inline float LinearOf(int channel) {
    return LinearTable()[static_cast<unsigned>(channel) & 0xFF];
}

inline Linear LinearOf(Color c) {
    return {LinearOf(RedOf(c)), LinearOf(GreenOf(c)), LinearOf(BlueOf(c))};
}

// The sRGB value (0..255, not rounded) of a linear channel; values outside 0..1 are clamped.
// Read from a table of 4096 steps, interpolated between them (within 0.01 of the curve).
float EncodedOf(float linear);

// The cube root, for every float (negative ones give negative roots).
float CubeRoot(float x);

// Linear light to OKLab and back; colours outside sRGB come back outside 0..1.
Lab OklabOf(Linear c);
Linear LinearOf(Lab c);

inline Lab OklabOf(Color c) {
    return OklabOf(LinearOf(c));
}

// Squared OKLab distance.
inline float Distance2(const Lab& p, const Lab& q) {
    const float dL = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
    return dL * dL + da * da + db * db;
}

// The 8-bit colour nearest to a linear colour, each channel rounded to the nearest of the 256
// values in linear light; channels outside 0..1 are clamped.
Color ColorOfLinear(Linear c);

}  // namespace tiles
