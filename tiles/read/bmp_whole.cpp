// BMP read whole: the Windows 3, 4 and 5 headers, the 52- and 56-byte ones that Adobe writes,
// OS/2 1.x and 2.x; palettes of 1, 2, 4 and 8 bits, RLE8 and RLE4; 16 and 32 bits with any
// channel masks; 24 bits. Channels of any width are scaled to 8 bits exactly, so a 10-bit
// channel keeps its full range. The policy on sizes, palettes and runs is in whole_decoding.h.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "tiles/read/whole_decoding.h"

namespace tiles::detail {

namespace {

using Cause = LoadError::Cause;

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kWindows3Header = 40;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,  // OS/2 2.x: Huffman 1D
    kJpeg = 4,       // OS/2 2.x: RLE24
    kPng = 5,
    kAlphaBitfields = 6,
};

struct Header {
    std::uint32_t dataOffset = 0;
    std::uint32_t infoSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative for rows stored top to bottom
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    std::uint64_t paletteStart = 0;

    bool Os2v1() const { return infoSize == 12; }  // 16-bit sides, 3-byte palette entries
    // OS/2 2.x headers may stop anywhere from 16 to 64 bytes; 40 reads as Windows 3.
    bool Os2v2() const {
        return infoSize >= 16 && infoSize <= 64 && infoSize != 40 && infoSize != 52 &&
               infoSize != 56;
    }
    bool TopDown() const { return height < 0; }
    std::uint64_t Rows() const { return static_cast<std::uint64_t>(height < 0 ? -height : height); }
    // Bytes per stored row: rows are padded to whole 32-bit words.
    std::uint64_t Stride() const {
        return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) /
               32 * 4;
    }
};

Header ReadHeader(Bytes bytes, const std::string& name) {
    if (bytes.size() < kFileHeader + 4) Truncated(name, "the file ends inside its header");
    Header h;
    h.dataOffset = Le32(bytes, 10);
    h.infoSize = Le32(bytes, 14);
    if (h.infoSize < 12 || (h.infoSize > 12 && h.infoSize < 16)) {
        throw LoadError(Cause::Corrupt, name,
                        "info header of " + std::to_string(h.infoSize) + " bytes");
    }
    if (!h.Os2v1() && !h.Os2v2() && h.infoSize != 40 && h.infoSize != 52 && h.infoSize != 56 &&
        h.infoSize != 108 && h.infoSize != 124) {
        throw LoadError(Cause::Unsupported, name,
                        "BMP info header of " + std::to_string(h.infoSize) + " bytes");
    }
    if (Remaining(bytes, kFileHeader) < std::uint64_t{h.infoSize}) {
        Truncated(name, "the file ends inside its header");
    }
    constexpr std::size_t info = kFileHeader;
    h.paletteStart = kFileHeader + std::uint64_t{h.infoSize};
    if (h.Os2v1()) {
        h.width = Le16(bytes, info + 4);
        h.height = Le16(bytes, info + 6);
        h.bitCount = Le16(bytes, info + 10);
        return h;
    }
    h.width = static_cast<std::int32_t>(Le32(bytes, info + 4));
    h.height = static_cast<std::int32_t>(Le32(bytes, info + 8));
    h.bitCount = Le16(bytes, info + 14);
    if (h.infoSize >= 20) h.compression = Le32(bytes, info + 16);
    if (h.infoSize >= 36) h.colorsUsed = Le32(bytes, info + 32);
    if (h.Os2v2()) {
        if (h.compression == kBitfields || h.compression == kJpeg) {
            throw LoadError(Cause::Unsupported, name,
                            h.compression == kBitfields ? "OS/2 Huffman compression"
                                                        : "OS/2 RLE24 compression");
        }
        return h;
    }
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
        // Masks live in the header from 52 bytes on, else right after a Windows 3 header.
        std::uint64_t at = info + kWindows3Header;
        if (h.infoSize == kWindows3Header) {
            const std::uint64_t maskBytes = h.compression == kAlphaBitfields ? 16 : 12;
            if (Remaining(bytes, at) < maskBytes)
                Truncated(name, "the file ends inside its header");
            h.paletteStart += maskBytes;
        }
        for (int i = 0; i < 3; ++i) h.masks[i] = Le32(bytes, at + 4 * i);
    }
    return h;
}

// The palette: the count the header gives (all 2^bits when it gives none or too many), cut to
// what fits between the headers and the pixels.
std::vector<Rgba> ReadPalette(Bytes bytes, const Header& h) {
    if (h.bitCount > 8) return {};
    const std::uint64_t entryBytes = h.Os2v1() ? 3 : 4;
    const std::uint64_t full = std::uint64_t{1} << h.bitCount;
    const std::uint64_t declared =
        h.colorsUsed != 0 && h.colorsUsed <= full ? std::uint64_t{h.colorsUsed} : full;
    const std::uint64_t room =
        h.dataOffset > h.paletteStart ? (h.dataOffset - h.paletteStart) / entryBytes : 0;
    std::vector<Rgba> palette(std::min(declared, room));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t at = h.paletteStart + entryBytes * i;  // blue, green, red (, unused)
        palette[i] = MakeRgba(bytes[at + 2], bytes[at + 1], bytes[at], 0);
    }
    return palette;
}

// One colour channel of a 16- or 32-bit pixel: a run of bits, scaled to 0..255 with rounding.
class Channel {
  public:
    Channel(std::uint32_t mask, const std::string& name) : m_mask(mask) {
        if (mask == 0) return;
        m_shift = std::countr_zero(mask);
        const std::uint32_t run = mask >> m_shift;
        if ((run & (run + 1)) != 0) {
            throw LoadError(Cause::Corrupt, name, "a channel mask is not one run of bits");
        }
        m_max = run;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (m_max == 0) return 0;
        const std::uint64_t value = (pixel & m_mask) >> m_shift;
        return static_cast<std::uint8_t>((value * 255 + m_max / 2) / m_max);
    }

  private:
    std::uint32_t m_mask;
    int m_shift = 0;
    std::uint64_t m_max = 0;
};

// The masks in use: those stored, or the defaults (5-5-5 for 16 bits, 8-8-8 for 32) when the
// picture is not stored with masks or stores none.
void UseDefaultMasks(Header& h) {
    const bool stored = h.compression == kBitfields || h.compression == kAlphaBitfields;
    if (stored && (h.masks[0] | h.masks[1] | h.masks[2]) != 0) return;
    if (h.bitCount == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else {
        h.masks[0] = 0xFF0000, h.masks[1] = 0x00FF00, h.masks[2] = 0x0000FF;
    }
}

WholePicture DecodeRows(Bytes bytes, Header h, const std::vector<Rgba>& palette,
                        const std::string& name) {
    if (Remaining(bytes, h.dataOffset) < h.Stride() * h.Rows()) {
        Truncated(name, "the pixel data ends early");
    }
    const auto width = static_cast<std::size_t>(h.width);
    const auto rows = static_cast<std::size_t>(h.Rows());
    std::vector<Rgba> pixels(width * rows);
    if (h.bitCount == 16 || h.bitCount == 32) UseDefaultMasks(h);
    const Channel red(h.masks[0], name), green(h.masks[1], name), blue(h.masks[2], name);
    const auto bits = static_cast<unsigned>(h.bitCount);

    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* p = bytes.data() + h.dataOffset + r * h.Stride();
        Rgba* out = pixels.data() + (h.TopDown() ? r : rows - 1 - r) * width;
        switch (bits) {
            case 1:
            case 2:
            case 4:
            case 8: {
                const unsigned mask = (1u << bits) - 1;
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t bit = x * bits;
                    const unsigned index = (p[bit / 8] >> (8 - bits - bit % 8)) & mask;
                    if (index >= palette.size()) BeyondPalette(index, palette.size(), name);
                    out[x] = palette[index];
                }
                break;
            }
            case 24:
                for (std::size_t x = 0; x < width; ++x, p += 3)
                    out[x] = MakeRgba(p[2], p[1], p[0], 0);
                break;
            case 16:
                for (std::size_t x = 0; x < width; ++x, p += 2) {
                    const std::uint32_t v = p[0] | (p[1] << 8);
                    out[x] = MakeRgba(red(v), green(v), blue(v), 0);
                }
                break;
            default:  // 32
                for (std::size_t x = 0; x < width; ++x, p += 4) {
                    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                            (std::uint32_t{p[2]} << 16) |
                                            (std::uint32_t{p[3]} << 24);
                    out[x] = MakeRgba(red(v), green(v), blue(v), 0);
                }
                break;
        }
    }
    return FromPixels(static_cast<int>(width), static_cast<int>(rows), std::move(pixels));
}

// RLE8 and RLE4, stored bottom to top by definition. Pixels that the stream skips with a
// move or an early end take palette entry 0.
WholePicture DecodeRle(Bytes bytes, const Header& h, const std::vector<Rgba>& palette,
                       const std::string& name) {
    if (h.TopDown()) {
        throw LoadError(Cause::Corrupt, name, "an RLE bitmap cannot be stored top to bottom");
    }
    const bool rle8 = h.compression == kRle8;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);

    std::vector<Rgba> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                             palette[0]);
    int x = 0;
    int y = 0;  // counted from the bottom row
    auto put = [&](unsigned index) {
        if (index >= palette.size()) BeyondPalette(index, palette.size(), name);
        pixels[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x++)] = palette[index];
    };

    std::size_t p = h.dataOffset;
    auto need = [&](std::size_t n) {
        if (bytes.size() - p < n) Truncated(name, "the compressed pixel data ends early");
    };
    while (y < height) {
        need(2);
        const unsigned count = bytes[p];
        const unsigned value = bytes[p + 1];
        p += 2;
        if (count > 0) {  // `count` pixels of one index (RLE4: two alternating indices)
            if (count > static_cast<unsigned>(width - x)) RunsOffThePicture(name);
            for (unsigned i = 0; i < count; ++i) {
                put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and up
            need(2);
            if (bytes[p] > width - x || bytes[p + 1] > height - y) RunsOffThePicture(name);
            x += bytes[p];
            y += bytes[p + 1];
            p += 2;
        } else {  // `value` literal pixels, padded to a 16-bit boundary
            const std::size_t dataBytes = rle8 ? value : (value + 1) / 2;
            need(dataBytes + (dataBytes & 1));
            if (value > static_cast<unsigned>(width - x)) RunsOffThePicture(name);
            for (unsigned i = 0; i < value; ++i) {
                put(rle8 ? bytes[p + i]
                         : (i % 2 == 0 ? bytes[p + i / 2] >> 4 : bytes[p + i / 2] & 0x0F));
            }
            p += dataBytes + (dataBytes & 1);
        }
    }
    return FromPixels(width, height, std::move(pixels));
}

}  // namespace

WholePicture DecodeBmp(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette) {
    const Header h = ReadHeader(bytes, name);
    // The surface is all that decoding allocates: 4 bytes a pixel.
    CheckWholePicture(h.width, static_cast<std::int64_t>(h.Rows()), 4, bytes, name, limits);
    if (h.dataOffset >= bytes.size()) Truncated(name, "the pixel data starts beyond the end");

    const bool rle =
        (h.compression == kRle8 && h.bitCount == 8) || (h.compression == kRle4 && h.bitCount == 4);
    if (h.compression == kJpeg || h.compression == kPng) {
        throw LoadError(Cause::Unsupported, name, "a JPEG or PNG stream inside a BMP");
    }
    if (!rle) {
        const bool masked = h.compression == kBitfields || h.compression == kAlphaBitfields;
        const bool plain = h.compression == kRgb;
        const bool fits = (plain && (h.bitCount == 1 || h.bitCount == 2 || h.bitCount == 4 ||
                                     h.bitCount == 8 || h.bitCount == 24)) ||
                          ((plain || masked) && (h.bitCount == 16 || h.bitCount == 32));
        if (!fits) {
            throw LoadError(Cause::Unsupported, name,
                            std::to_string(h.bitCount) + " bits per pixel with compression " +
                                std::to_string(h.compression));
        }
    }
    const std::vector<Rgba> palette = ReadPalette(bytes, h);
    if (h.bitCount <= 8 && palette.empty()) {
        throw LoadError(Cause::Corrupt, name, "the palette is missing");
    }
    if (h.bitCount > 8 && h.dataOffset < h.paletteStart) {
        throw LoadError(Cause::Corrupt, name, "the pixel data overlaps the header");
    }
    WholePicture picture =
        rle ? DecodeRle(bytes, h, palette, name) : DecodeRows(bytes, h, palette, name);
    if (storedPalette != nullptr) {
        storedPalette->clear();
        for (Rgba c : palette) storedPalette->push_back(c | 0xFF000000u);
    }
    return picture;
}

}  // namespace tiles::detail
