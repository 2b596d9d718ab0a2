// Colours, decoded pixels and the four-colour palette shared by every stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tiles {

// A colour of 8-bit red, green and blue, held as 0x00BBGGRR. A type of its own, so that a colour
// is never taken for a decoded pixel (Rgba) or a window's colour value without saying so. Two
// colours are the same colour when they are equal.
enum class Color : std::uint32_t {};

constexpr Color MakeColor(int r, int g, int b) {
    return Color{static_cast<std::uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16))};
}
// The bits 0x00BBGGRR.
constexpr std::uint32_t BitsOf(Color c) {
    return static_cast<std::uint32_t>(c);
}
constexpr int RedOf(Color c) {
    return static_cast<int>(BitsOf(c) & 0xFF);
}
constexpr int GreenOf(Color c) {
    return static_cast<int>((BitsOf(c) >> 8) & 0xFF);
}
constexpr int BlueOf(Color c) {
    return static_cast<int>((BitsOf(c) >> 16) & 0xFF);
}

// A decoded pixel as the row sources deliver it and the packer reads it: the bytes R, G, B, A
// in memory order, that is 0xAABBGGRR.
using Rgba = std::uint32_t;

constexpr Rgba MakeRgba(int r, int g, int b, int a = 255) {
    return BitsOf(MakeColor(r, g, b)) | static_cast<Rgba>(a & 0xFF) << 24;
}
// How a row of pixels lies in memory: decoded pixels (Rgba), or opaque pixels as an
// uncompressed BMP stores them, three bytes a pixel (blue, green, red) or four (blue, green, red
// and a byte that is ignored).
// (A scoped enumerator hides nothing, but GCC's -Wshadow counts Rgba as hiding the type.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class PixelLayout { Rgba, Bgr, Bgrx };
#pragma GCC diagnostic pop

constexpr std::size_t BytesPerPixel(PixelLayout layout) {
    return layout == PixelLayout::Bgr ? 3 : 4;
}

// The pixel's colour, its alpha dropped.
constexpr Color ColorOf(Rgba pixel) {
    return Color{pixel & 0x00FFFFFFu};
}
constexpr int AlphaOf(Rgba pixel) {
    return static_cast<int>(pixel >> 24);
}
// The colour as an opaque pixel.
constexpr Rgba OpaquePixel(Color c) {
    return BitsOf(c) | 0xFF000000u;
}

// Color #1 to Color #4; colour index k (0..3) names palette[k].
using Palette = std::array<Color, 4>;

// White, yellow, blue and orange: the palette a new session starts with.
inline constexpr Palette kDefaultPalette = {
    MakeColor(0xFF, 0xFF, 0xFF), MakeColor(0xF0, 0xF4, 0x20), MakeColor(0x50, 0x98, 0xD0),
    MakeColor(0xE0, 0x90, 0x28)};

}  // namespace tiles
