// TGA: the header, colour-map indices and RLE packets are checked here, the pixels decoded by
// stb_image. The policy on sizes, palettes and runs is in whole_decoding.h.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tiles/stb_glue.h"
#include "tiles/whole_decoding.h"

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
            map.push_back(RGB(five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31)) | 0xFF000000u);
        } else {
            const Rgba alpha = entryBytes == 4 ? Rgba{bytes[at + 3]} << 24 : 0xFF000000u;
            map.push_back(RGB(bytes[at + 2], bytes[at + 1], bytes[at]) | alpha);
        }
    }
    return map;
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

CImage DecodeTga(Bytes bytes, const std::string& name, const Limits& limits,
                 std::vector<Rgba>* storedPalette) {
    const TgaHeader t = ReadTgaHeader(bytes);
    CheckWholePicture(t.width, t.height, kStbBytesPerPixel, bytes, name, limits);
    if (t.ColourMapped() && t.colorMapFirst != 0) {
        // Indices would count from that entry; stb_image reads such maps wrongly.
        throw LoadError(Cause::Unsupported, name,
                        "a colour map starting at entry " + std::to_string(t.colorMapFirst));
    }
    CheckPixelData(bytes, t, name);
    CImage image = DecodeWithStb(bytes, name, limits);
    if (storedPalette != nullptr) *storedPalette = ColourMap(bytes, t);
    return image;
}

}  // namespace tiles::detail
