// BMP, GIF, PNM and TGA through stb_image, with our own header checks in front of it.
//
// stb_image reads past the end of a short file as zero bytes, accepts a height of 0 and
// allocates whatever a header asks for. So before it runs, each format's header is read
// here: both sides must be at least 1, the size must fit the limit, and the file must be long
// enough to hold every pixel it promises. RLE-compressed BMP, which stb_image does not read,
// is decoded in this file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "tiles/decoders.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
// A side beyond this is refused by stb_image itself, as a second line behind ours.
#define STBI_MAX_DIMENSIONS (1 << 24)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace tiles::detail {

namespace {

using Cause = LoadError::Cause;

std::uint16_t Le16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Le32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Bytes from `at` to the end of the file; 0 when `at` lies beyond it.
std::uint64_t Remaining(Bytes bytes, std::uint64_t at) {
    return at < bytes.size() ? bytes.size() - at : 0;
}

CImage FromPixels(int width, int height, std::vector<COLORREF> pixels) {
    CImage image;
    image.Attach(width, height, 24, std::move(pixels));
    return image;
}

// Runs stb_image on a file whose header we have already checked, and converts its 8-bit RGB.
CImage LoadWithStb(Bytes bytes, const std::string& name) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw LoadError(Cause::TooLarge, name, "the file is over 2 GiB");
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> rgb(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channels, 3),
        stbi_image_free);
    if (!rgb) {
        std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "";
        if (reason == "Out of memory") throw std::bad_alloc();
        bool unsupported = reason.find("not supported") != std::string_view::npos;
        throw LoadError(unsupported ? Cause::Unsupported : Cause::Corrupt, name,
                        std::string(reason));
    }
    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
    const stbi_uc* p = rgb.get();
    for (COLORREF& pixel : pixels) {
        pixel = RGB(p[0], p[1], p[2]);
        p += 3;
    }
    return FromPixels(width, height, std::move(pixels));
}

[[noreturn]] void Truncated(const std::string& name, const std::string& detail) {
    throw LoadError(Cause::Truncated, name, detail);
}

// ---- BMP ----

constexpr std::size_t kBmpFileHeader = 14;
constexpr std::size_t kBmpInfoHeader = 40;  // the Windows 3 header that stb_image reads best

enum BmpCompression : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiAlphaBitfields = 6,
};

struct BmpHeader {
    std::uint32_t dataOffset = 0;
    std::uint32_t infoSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative for rows stored top to bottom
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;

    bool Os2() const { return infoSize == 12; }  // OS/2 1.x: 16-bit sides, 3-byte palette
    std::uint64_t Rows() const { return static_cast<std::uint64_t>(height < 0 ? -height : height); }
    // Bytes per stored row: rows are padded to whole 32-bit words.
    std::uint64_t Stride() const {
        return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) /
               32 * 4;
    }
};

[[noreturn]] void BadHeaderSize(const std::string& name, std::uint32_t size) {
    throw LoadError(Cause::Corrupt, name, "info header of " + std::to_string(size) + " bytes");
}

BmpHeader ReadBmpHeader(Bytes bytes, const std::string& name) {
    if (bytes.size() < kBmpFileHeader + 4) Truncated(name, "the file ends inside its header");
    BmpHeader h;
    h.dataOffset = Le32(bytes, 10);
    h.infoSize = Le32(bytes, 14);
    if (h.infoSize < 12 || (h.infoSize > 12 && h.infoSize < 16)) BadHeaderSize(name, h.infoSize);
    if (Remaining(bytes, kBmpFileHeader) < std::uint64_t{h.infoSize}) {
        Truncated(name, "the file ends inside its header");
    }
    const std::size_t info = kBmpFileHeader;
    if (h.Os2()) {
        h.width = Le16(bytes, info + 4);
        h.height = Le16(bytes, info + 6);
        h.bitCount = Le16(bytes, info + 10);
    } else {
        h.width = static_cast<std::int32_t>(Le32(bytes, info + 4));
        h.height = static_cast<std::int32_t>(Le32(bytes, info + 8));
        h.bitCount = Le16(bytes, info + 14);
        if (h.infoSize >= 20) h.compression = Le32(bytes, info + 16);
        if (h.infoSize >= 36) h.colorsUsed = Le32(bytes, info + 32);
    }
    return h;
}

// Where the palette starts, and how many entries of `entryBytes` it holds: the count the
// header gives (all 2^bits when it gives none or too many), cut to what fits before the
// pixels. Pictures of more than 8 bits have none that matters.
struct BmpPalette {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::uint64_t entryBytes = 4;
};

BmpPalette PaletteOf(const BmpHeader& h) {
    BmpPalette palette;
    palette.entryBytes = h.Os2() ? 3 : 4;
    // stb_image reads BITFIELDS masks after a Windows 3 header for 16 and 32 bits.
    const bool masks = h.infoSize == kBmpInfoHeader && h.compression == kBiBitfields &&
                       (h.bitCount == 16 || h.bitCount == 32);
    palette.start = kBmpFileHeader + std::uint64_t{h.infoSize} + (masks ? 12 : 0);
    if (h.bitCount > 8) return palette;
    const std::uint64_t full = std::uint64_t{1} << h.bitCount;
    const std::uint64_t declared =
        h.colorsUsed != 0 && h.colorsUsed <= full ? std::uint64_t{h.colorsUsed} : full;
    const std::uint64_t room =
        h.dataOffset > palette.start ? (h.dataOffset - palette.start) / palette.entryBytes : 0;
    palette.count = std::min(declared, room);
    return palette;
}

// stb_image misreads some valid layouts: it takes an OS/2 palette to be four entries short,
// refuses a gap between palette and pixels (a true-colour picture may carry a palette as a
// hint for 8-bit displays, and some writers pad), and takes every byte before the pixels as
// palette. So it is given the same picture in one plain layout: the Windows header (and masks)
// as stored, or a Windows 3 header for OS/2, then exactly the palette in use, then the pixels.
// Returns nothing when the file already has that layout.
std::vector<std::uint8_t> PlainBmp(Bytes bytes, const BmpHeader& h, const BmpPalette& palette) {
    const std::uint64_t headers = h.Os2() ? kBmpFileHeader + kBmpInfoHeader : palette.start;
    const std::uint64_t offset = headers + palette.count * 4;
    if (!h.Os2() && offset == h.dataOffset) return {};

    std::vector<std::uint8_t> out;
    out.reserve(offset + (bytes.size() - h.dataOffset));
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    if (h.Os2()) {
        out.assign(bytes.begin(), bytes.begin() + kBmpFileHeader);
        put32(kBmpInfoHeader);
        put32(static_cast<std::uint32_t>(h.width));
        put32(static_cast<std::uint32_t>(h.height));
        put32(1 | (static_cast<std::uint32_t>(h.bitCount) << 16));  // planes, bit count
        for (int i = 0; i < 4; ++i) put32(0);  // compression, image size, resolution
        put32(static_cast<std::uint32_t>(palette.count));
        put32(0);
        for (std::uint64_t i = 0; i < palette.count; ++i) {
            const auto entry = bytes.begin() + static_cast<std::ptrdiff_t>(palette.start + 3 * i);
            out.insert(out.end(), entry, entry + 3);
            out.push_back(0);
        }
    } else {
        out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    out.insert(out.end(), bytes.begin() + h.dataOffset, bytes.end());
    for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return out;
}

// stb_image looks colours up without checking the index against the palette.
void CheckPaletteIndices(Bytes bytes, const BmpHeader& h, std::uint64_t colors,
                         const std::string& name) {
    if (h.bitCount > 8 || colors >= (std::uint64_t{1} << h.bitCount)) return;
    const unsigned bits = static_cast<unsigned>(h.bitCount);
    const unsigned mask = (1u << bits) - 1;
    for (std::uint64_t row = 0; row < h.Rows(); ++row) {
        const std::uint8_t* p = bytes.data() + h.dataOffset + row * h.Stride();
        for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(h.width); ++x) {
            const std::uint64_t bit = x * bits;
            const unsigned index = (p[bit / 8] >> (8 - bits - bit % 8)) & mask;
            if (index >= colors) {
                throw LoadError(Cause::Corrupt, name,
                                "colour index " + std::to_string(index) +
                                    " is beyond the palette of " + std::to_string(colors) +
                                    " colours");
            }
        }
    }
}

// RLE8 and RLE4, stored bottom to top by definition. Pixels that the stream skips with a
// delta or an early end take palette entry 0. A run or move beyond the picture is refused:
// well-formed encoders never write one, and hostile files use them to reach past buffers.
CImage DecodeBmpRle(Bytes bytes, const BmpHeader& h, const std::string& name) {
    if (h.height < 0) {
        throw LoadError(Cause::Corrupt, name, "an RLE bitmap cannot be stored top to bottom");
    }
    const bool rle8 = h.compression == kBiRle8;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);

    const BmpPalette layout = PaletteOf(h);
    if (layout.count == 0) throw LoadError(Cause::Corrupt, name, "the palette is missing");
    std::vector<COLORREF> palette(layout.count);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t at = layout.start + 4 * i;  // blue, green, red, unused
        palette[i] = RGB(bytes[at + 2], bytes[at + 1], bytes[at]);
    }

    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                 palette[0]);
    int x = 0;
    int y = 0;  // counted from the bottom row
    auto beyond = [&] {
        throw LoadError(Cause::Corrupt, name, "the pixel data runs off the picture");
    };
    auto put = [&](unsigned index) {
        if (index >= palette.size()) {
            throw LoadError(Cause::Corrupt, name,
                            "colour index " + std::to_string(index) + " is beyond the palette of " +
                                std::to_string(palette.size()) + " colours");
        }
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
            if (count > static_cast<unsigned>(width - x)) beyond();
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
            if (bytes[p] > width - x || bytes[p + 1] > height - y) beyond();
            x += bytes[p];
            y += bytes[p + 1];
            p += 2;
        } else {  // `value` literal pixels, padded to a 16-bit boundary
            const std::size_t dataBytes = rle8 ? value : (value + 1) / 2;
            need(dataBytes + (dataBytes & 1));
            if (value > static_cast<unsigned>(width - x)) beyond();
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

CImage DecodeBmp(Bytes bytes, const std::string& name, const Limits& limits) {
    const BmpHeader h = ReadBmpHeader(bytes, name);
    CheckPictureSize(h.width, static_cast<std::int64_t>(h.Rows()), name, limits);
    if (h.dataOffset >= bytes.size()) Truncated(name, "the pixel data starts beyond the end");

    if ((h.compression == kBiRle8 && h.bitCount == 8) ||
        (h.compression == kBiRle4 && h.bitCount == 4)) {
        return DecodeBmpRle(bytes, h, name);
    }
    // Windows 3, 4 and 5 and OS/2 1.x headers, and the 56-byte variant that Adobe writes.
    if (h.infoSize != 12 && h.infoSize != 40 && h.infoSize != 56 && h.infoSize != 108 &&
        h.infoSize != 124) {
        throw LoadError(Cause::Unsupported, name,
                        "BMP info header of " + std::to_string(h.infoSize) + " bytes");
    }
    if (h.compression != kBiRgb && h.compression != kBiBitfields &&
        h.compression != kBiAlphaBitfields) {
        return LoadWithStb(bytes, name);  // refuses the compression with its own reason
    }
    switch (h.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            throw LoadError(Cause::Unsupported, name,
                            std::to_string(h.bitCount) + " bits per pixel");
    }
    if (Remaining(bytes, h.dataOffset) < h.Stride() * h.Rows()) {
        Truncated(name, "the pixel data ends early");
    }
    const BmpPalette palette = PaletteOf(h);
    if (h.bitCount <= 8) {
        if (palette.count == 0) throw LoadError(Cause::Corrupt, name, "the palette is missing");
        CheckPaletteIndices(bytes, h, palette.count, name);
    } else if (h.dataOffset < palette.start) {
        throw LoadError(Cause::Corrupt, name, "the pixel data overlaps the header");
    }
    const std::vector<std::uint8_t> plain = PlainBmp(bytes, h, palette);
    return LoadWithStb(plain.empty() ? bytes : Bytes(plain), name);
}

// ---- GIF ----

namespace {

// Walks the blocks up to the end of the first image, so that a file cut inside it is refused
// (stb_image would fill the missing part).
void CheckGifFirstImage(Bytes bytes, const std::string& name) {
    constexpr std::size_t kScreenEnd = 13;  // signature and logical screen descriptor
    if (bytes.size() < kScreenEnd) Truncated(name, "the file ends inside its header");
    std::uint64_t p = kScreenEnd;
    if (bytes[10] & 0x80) p += 3u << ((bytes[10] & 7) + 1);  // global colour table
    auto skipSubBlocks = [&] {
        for (;;) {
            if (p >= bytes.size()) Truncated(name, "the file ends inside a block");
            const unsigned length = bytes[p++];
            if (length == 0) return;
            p += length;
        }
    };
    for (;;) {
        if (p >= bytes.size()) Truncated(name, "the file ends before its first image");
        const std::uint8_t introducer = bytes[p++];
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            ++p;
            skipSubBlocks();
        } else if (introducer == 0x2C) {  // image descriptor
            if (Remaining(bytes, p) < 10) Truncated(name, "the file ends inside an image");
            const std::uint8_t flags = bytes[p + 8];
            p += 9;
            if (flags & 0x80) p += 3u << ((flags & 7) + 1);  // local colour table
            ++p;                                             // LZW minimum code size
            skipSubBlocks();
            return;
        } else if (introducer == 0x3B) {
            throw LoadError(Cause::Corrupt, name, "the file holds no image");
        } else {
            throw LoadError(Cause::Corrupt, name, "unknown block type");
        }
    }
}

}  // namespace

CImage DecodeGif(Bytes bytes, const std::string& name, const Limits& limits) {
    if (bytes.size() < 10) Truncated(name, "the file ends inside its header");
    CheckPictureSize(Le16(bytes, 6), Le16(bytes, 8), name, limits);
    CheckGifFirstImage(bytes, name);
    return LoadWithStb(bytes, name);
}

// ---- PNM ----

namespace {

// Reads the next decimal field of a PNM header, skipping whitespace and # comments; p ends on
// the character after the digits.
std::int64_t ReadPnmNumber(Bytes bytes, std::size_t& p, const std::string& name) {
    for (;;) {
        if (p >= bytes.size()) Truncated(name, "the file ends inside its header");
        if (bytes[p] == '#') {
            while (p < bytes.size() && bytes[p] != '\n' && bytes[p] != '\r') ++p;
        } else if (std::strchr(" \t\r\n\v\f", bytes[p]) != nullptr && bytes[p] != 0) {
            ++p;
        } else {
            break;
        }
    }
    if (bytes[p] < '0' || bytes[p] > '9') {
        throw LoadError(Cause::Corrupt, name, "the header holds something other than a number");
    }
    std::int64_t value = 0;
    while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9') {
        value = value * 10 + (bytes[p++] - '0');
        if (value > INT32_MAX) throw LoadError(Cause::Corrupt, name, "a number is too large");
    }
    return value;
}

}  // namespace

CImage DecodePnm(Bytes bytes, const std::string& name, const Limits& limits) {
    const char kind = static_cast<char>(bytes[1]);
    if (kind != '5' && kind != '6') {
        throw LoadError(Cause::Unsupported, name,
                        std::string("PNM type P") + kind +
                            "; only binary grey (P5) and colour "
                            "(P6) are read");
    }
    std::size_t p = 2;
    const std::int64_t width = ReadPnmNumber(bytes, p, name);
    const std::int64_t height = ReadPnmNumber(bytes, p, name);
    const std::int64_t maxValue = ReadPnmNumber(bytes, p, name);
    CheckPictureSize(width, height, name, limits);
    // stb_image neither scales samples to the maximum nor orders 16-bit samples reliably,
    // so only the common maximum of 255 is read.
    if (maxValue != 255) {
        throw LoadError(Cause::Unsupported, name,
                        "samples up to " + std::to_string(maxValue) + "; only 255 is read");
    }
    ++p;  // the single whitespace character that ends the header
    const std::uint64_t channels = kind == '6' ? 3 : 1;
    if (Remaining(bytes, p) < static_cast<std::uint64_t>(width * height) * channels) {
        Truncated(name, "the pixel data ends early");
    }
    return LoadWithStb(bytes, name);
}

// ---- TGA ----

namespace {

struct TgaHeader {
    unsigned idLength, colorMapType, imageType, colorMapLength, colorMapBits;
    unsigned width, height, pixelBits, descriptor;
};

TgaHeader ReadTgaHeader(Bytes b) {
    return {b[0], b[1], b[2], Le16(b, 5), b[7], Le16(b, 12), Le16(b, 14), b[16], b[17]};
}

constexpr std::size_t kTgaHeader = 18;

bool OneOf(unsigned value, std::initializer_list<unsigned> allowed) {
    for (unsigned a : allowed) {
        if (value == a) return true;
    }
    return false;
}

std::uint64_t TgaDataStart(const TgaHeader& t) {
    return kTgaHeader + t.idLength +
           (t.colorMapType == 1 ? std::uint64_t{t.colorMapLength} * ((t.colorMapBits + 7) / 8) : 0);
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

CImage DecodeTga(Bytes bytes, const std::string& name, const Limits& limits) {
    const TgaHeader t = ReadTgaHeader(bytes);
    CheckPictureSize(t.width, t.height, name, limits);
    const std::uint64_t pixelBytes = (t.pixelBits + 7) / 8;
    const std::uint64_t pixels = std::uint64_t{t.width} * t.height;
    std::uint64_t p = TgaDataStart(t);
    if (t.imageType < 8) {
        if (Remaining(bytes, p) < pixels * pixelBytes) Truncated(name, "the pixel data ends early");
    } else {
        // Walk the RLE packets: each covers 1 to 128 pixels with one value or with literals.
        for (std::uint64_t covered = 0; covered < pixels;) {
            if (p >= bytes.size()) Truncated(name, "the compressed pixel data ends early");
            const unsigned packet = bytes[p++];
            const unsigned count = (packet & 0x7F) + 1;
            p += (packet & 0x80) ? pixelBytes : count * pixelBytes;
            covered += count;
        }
        if (p > bytes.size()) Truncated(name, "the compressed pixel data ends early");
    }
    return LoadWithStb(bytes, name);
}

}  // namespace tiles::detail
