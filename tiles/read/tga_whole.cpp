// TGA: the header, colour-map indices and RLE packets are checked here, the pixels decoded by
// stb_image. The policy on sizes, palettes and runs is in whole_decoding.h.
//
// Alpha, where it counts:
// - A colour-mapped picture with a 32-bit map: each pixel takes its entry's alpha, as the
//   stored palette gives it. Maps of 15, 16 and 24 bits are opaque.
// - A true-colour picture of 32 bits (or grey of 16 with 8 bits of alpha) keeps its alpha only
//   when the image descriptor declares 8 alpha bits, no TGA 2.0 extension area says that the
//   alpha is absent or undefined, and some pixel has alpha above 0. Many writers store 0 in the
//   fourth byte meaning "unused", and say so in one of these ways or in none: such files stay
//   opaque rather than vanish.
// - 16-bit true colour is opaque: its attribute bit is as often left at 0 as meant.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tiles/read/stb_glue.h"
#include "tiles/read/whole_decoding.h"

namespace tiles::detail {

namespace {

using Cause = LoadError::Cause;

struct TgaHeader {
    unsigned idLength, colorMapType, imageType, colorMapFirst, colorMapLength, colorMapBits;
    unsigned width, height, pixelBits, descriptor;

    bool ColourMapped() const { return colorMapType == 1; }
    bool Rle() const { return imageType >= 8; }
};

constexpr std::size_t kTgaHeader = 18;

TgaHeader ReadTgaHeader(Bytes b) {
    return {b[0], b[1], b[2], Le16(b, 3), Le16(b, 5), b[7], Le16(b, 12), Le16(b, 14), b[16], b[17]};
}

bool OneOf(unsigned value, std::initializer_list<unsigned> allowed) {
    for (unsigned a : allowed) {
        if (value == a) return true;
    }
    return false;
}

std::uint64_t TgaDataStart(const TgaHeader& t) {
    return kTgaHeader + t.idLength +
           (t.ColourMapped() ? std::uint64_t{t.colorMapLength} * ((t.colorMapBits + 7) / 8) : 0);
}

// Walks the pixel data as stored: every value of a colour-mapped picture must name an entry
// of its map, every RLE packet must stay within the picture, and the data must be all there.
void CheckPixelData(Bytes bytes, const TgaHeader& t, const std::string& name) {
    const std::uint64_t pixelBytes = (t.pixelBits + 7) / 8;
    const std::uint64_t pixels = std::uint64_t{t.width} * t.height;
    std::uint64_t p = TgaDataStart(t);
    // Checks `count` stored values from p on (colour-mapped pictures only).
    auto checkIndices = [&](std::uint64_t at, std::uint64_t count) {
        if (!t.ColourMapped()) return;
        for (std::uint64_t i = 0; i < count; ++i, at += pixelBytes) {
            const unsigned index = pixelBytes == 1 ? bytes[at] : Le16(bytes, at);
            if (index >= t.colorMapLength) BeyondPalette(index, t.colorMapLength, name);
        }
    };
    if (!t.Rle()) {
        if (Remaining(bytes, p) < pixels * pixelBytes) Truncated(name, "the pixel data ends early");
        checkIndices(p, pixels);
        return;
    }
    // Each packet covers 1 to 128 pixels with one value or with as many literals.
    for (std::uint64_t covered = 0; covered < pixels;) {
        if (p >= bytes.size()) Truncated(name, "the compressed pixel data ends early");
        const unsigned packet = bytes[p++];
        const unsigned count = (packet & 0x7F) + 1;
        if (count > pixels - covered) RunsOffThePicture(name);
        const std::uint64_t values = (packet & 0x80) ? 1 : count;
        if (Remaining(bytes, p) < values * pixelBytes) {
            Truncated(name, "the compressed pixel data ends early");
        }
        checkIndices(p, values);
        p += values * pixelBytes;
        covered += count;
    }
}

// The colour map as Rgba: 15- and 16-bit entries are 5 bits a channel, blue lowest, scaled
// to 8 bits by rounding; 24-bit ones are opaque; 32-bit ones keep their alpha.
std::vector<Rgba> ColourMap(Bytes bytes, const TgaHeader& t) {
    std::vector<Rgba> map;
    if (!t.ColourMapped()) return map;
    const std::size_t entryBytes = (t.colorMapBits + 7) / 8;
    std::size_t at = kTgaHeader + t.idLength;
    auto five = [](unsigned v) { return (v * 255 + 15) / 31; };
    for (unsigned i = 0; i < t.colorMapLength; ++i, at += entryBytes) {
        if (entryBytes == 2) {
            const unsigned v = Le16(bytes, at);
            map.push_back(MakeRgba(five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31)));
        } else {
            const Rgba alpha = entryBytes == 4 ? Rgba{bytes[at + 3]} << 24 : 0xFF000000u;
            map.push_back(MakeRgba(bytes[at + 2], bytes[at + 1], bytes[at], 0) | alpha);
        }
    }
    return map;
}

// The footer of a TGA 2.0 file: the extension area's offset, the developer area's, and this.
constexpr std::string_view kTga2Signature{"TRUEVISION-XFILE.\0", 18};
constexpr std::size_t kTga2Footer = 8 + kTga2Signature.size();
// Within the extension area (495 bytes): what the alpha means. 0 no alpha, 1 and 2 undefined
// data, 3 alpha, 4 premultiplied alpha.
constexpr std::size_t kExtensionSize = 495;
constexpr std::size_t kAttributesType = 494;

// For a true-colour picture: true when its decoded alpha is meant as alpha (see the top).
bool AlphaCounts(Bytes bytes, const TgaHeader& t, const WholePicture& picture) {
    if ((t.descriptor & 0x0F) != 8) return false;
    if (bytes.size() >= kTgaHeader + kTga2Footer) {
        const std::size_t footer = bytes.size() - kTga2Footer;
        const bool tga2 =
            std::equal(kTga2Signature.begin(), kTga2Signature.end(), bytes.begin() + footer + 8,
                       [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
        const std::uint64_t extension = tga2 ? Le32(bytes, footer) : 0;
        if (extension != 0 && extension + kExtensionSize <= footer &&
            Le16(bytes, extension) >= kExtensionSize && bytes[extension + kAttributesType] < 3) {
            return false;
        }
    }
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [](Rgba pixel) { return (pixel >> 24) != 0; });
}

}  // namespace

bool LooksLikeTga(Bytes bytes) {
    if (bytes.size() < kTgaHeader) return false;
    const TgaHeader t = ReadTgaHeader(bytes);
    if (t.width == 0 || t.height == 0) return false;
    if ((t.descriptor & 0xC0) != 0) return false;  // interleaving, never used in practice
    if (t.colorMapType == 1) {
        if (!OneOf(t.imageType, {1, 9}) || !OneOf(t.colorMapBits, {15, 16, 24, 32}) ||
            !OneOf(t.pixelBits, {8, 16}) || t.colorMapLength == 0) {
            return false;
        }
    } else if (t.colorMapType == 0) {
        if (!OneOf(t.imageType, {2, 3, 10, 11}) || !OneOf(t.pixelBits, {8, 15, 16, 24, 32})) {
            return false;
        }
    } else {
        return false;
    }
    return TgaDataStart(t) <= bytes.size();
}

WholePicture DecodeTga(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette) {
    const TgaHeader t = ReadTgaHeader(bytes);
    CheckWholePicture(t.width, t.height, kStbBytesPerPixel, bytes, name, limits);
    if (t.ColourMapped() && t.colorMapFirst != 0) {
        // Indices would count from that entry; stb_image reads such maps wrongly.
        throw LoadError(Cause::Unsupported, name,
                        "a colour map starting at entry " + std::to_string(t.colorMapFirst));
    }
    CheckPixelData(bytes, t, name);
    WholePicture picture = DecodeWithStb(bytes, name, limits);
    if (!t.ColourMapped() && !AlphaCounts(bytes, t, picture)) {
        for (Rgba& pixel : picture.pixels) pixel |= 0xFF000000u;
    }
    if (storedPalette != nullptr) *storedPalette = ColourMap(bytes, t);
    return picture;
}

}  // namespace tiles::detail
