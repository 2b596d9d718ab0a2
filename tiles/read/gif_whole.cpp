// GIF, first image only, decoded here (LZW and interlacing included) onto the logical screen.
// Pixels the image does not cover take the background colour (black when the global colour
// table does not hold it) and are opaque; pixels of the transparent index keep that entry's
// colour (the background's, for an index beyond the table) with alpha 0. The policy on sizes,
// palettes and runs is in whole_decoding.h.
#include <array>
#include <cstdint>
#include <vector>

#include "tiles/read/whole_decoding.h"

namespace tiles::detail {

namespace {

using Cause = LoadError::Cause;

constexpr std::size_t kScreenEnd = 13;  // signature and logical screen descriptor
constexpr int kMaxCodeBits = 12;
constexpr unsigned kMaxCodes = 1u << kMaxCodeBits;

struct Image {
    unsigned left, top, width, height;
    bool interlaced;
    std::vector<Rgba> palette;  // local table, else global; the transparent entry has alpha 0
    int transparent = -1;
    unsigned minCodeBits;
    std::vector<std::uint8_t> data;  // the LZW stream, sub-blocks joined
};

// Entries are opaque; the transparent index is applied once the image names its table.
std::vector<Rgba> ReadColourTable(Bytes bytes, std::size_t at, unsigned entries) {
    std::vector<Rgba> table(entries);
    for (unsigned i = 0; i < entries; ++i) {
        table[i] = MakeRgba(bytes[at + 3 * i], bytes[at + 3 * i + 1], bytes[at + 3 * i + 2]);
    }
    return table;
}

// Walks the blocks up to the end of the first image. A file cut anywhere before that is
// refused as Truncated.
Image ReadFirstImage(Bytes bytes, const std::vector<Rgba>& global, const std::string& name) {
    std::uint64_t p = kScreenEnd;
    if (bytes[10] & 0x80) p += 3u << ((bytes[10] & 7) + 1);
    int transparent = -1;
    // Calls f(p, length) for each sub-block and leaves p after the terminator.
    auto subBlocks = [&](auto f) {
        for (;;) {
            if (p >= bytes.size()) Truncated(name, "the file ends inside a block");
            const unsigned length = bytes[p++];
            if (length == 0) return;
            if (Remaining(bytes, p) < length) Truncated(name, "the file ends inside a block");
            f(p, length);
            p += length;
        }
    };
    for (;;) {
        if (p >= bytes.size()) Truncated(name, "the file ends before its first image");
        const std::uint8_t introducer = bytes[p++];
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            if (p >= bytes.size()) Truncated(name, "the file ends inside a block");
            const std::uint8_t label = bytes[p++];
            bool first = true;
            subBlocks([&](std::uint64_t at, unsigned length) {
                // Graphic control: flags, delay (2 bytes), transparent index.
                if (label == 0xF9 && first && length >= 4) {
                    transparent = (bytes[at] & 1) ? bytes[at + 3] : -1;
                }
                first = false;
            });
        } else if (introducer == 0x2C) {  // image descriptor
            if (Remaining(bytes, p) < 10) Truncated(name, "the file ends inside an image");
            Image image;
            image.left = Le16(bytes, p);
            image.top = Le16(bytes, p + 2);
            image.width = Le16(bytes, p + 4);
            image.height = Le16(bytes, p + 6);
            const std::uint8_t flags = bytes[p + 8];
            image.interlaced = (flags & 0x40) != 0;
            p += 9;
            if (flags & 0x80) {
                const unsigned entries = 2u << (flags & 7);
                if (Remaining(bytes, p) < 3 * entries) {
                    Truncated(name, "the file ends inside a colour table");
                }
                image.palette = ReadColourTable(bytes, p, entries);
                p += 3 * entries;
            } else {
                image.palette = global;
            }
            image.transparent = transparent;
            if (transparent >= 0 && static_cast<unsigned>(transparent) < image.palette.size()) {
                image.palette[static_cast<std::size_t>(transparent)] &= 0x00FFFFFFu;
            }
            if (p >= bytes.size()) Truncated(name, "the file ends inside an image");
            image.minCodeBits = bytes[p++];
            if (image.minCodeBits < 1 || image.minCodeBits > kMaxCodeBits - 1) {
                throw LoadError(Cause::Corrupt, name,
                                "LZW code size of " + std::to_string(image.minCodeBits));
            }
            subBlocks([&](std::uint64_t at, unsigned length) {
                image.data.insert(image.data.end(), bytes.begin() + at,
                                  bytes.begin() + at + length);
            });
            return image;
        } else if (introducer == 0x3B) {
            throw LoadError(Cause::Corrupt, name, "the file holds no image");
        } else {
            throw LoadError(Cause::Corrupt, name, "unknown block type");
        }
    }
}

// Places the image's pixels in their rows, interlaced or not, clipped to the screen.
class Painter {
  public:
    Painter(const Image& image, std::vector<Rgba>& screen, unsigned screenWidth,
            unsigned screenHeight, const std::string& name)
        : m_image(image),
          m_screen(screen),
          m_screenWidth(screenWidth),
          m_screenHeight(screenHeight),
          m_name(name) {}

    bool Done() const { return m_row >= m_image.height || m_image.width == 0; }

    void Put(unsigned index) {
        if (Done()) return;  // data beyond the last row is ignored
        if (static_cast<int>(index) != m_image.transparent && index >= m_image.palette.size()) {
            BeyondPalette(index, m_image.palette.size(), m_name);
        }
        const unsigned x = m_image.left + m_column;
        const unsigned y = m_image.top + m_row;
        if (x < m_screenWidth && y < m_screenHeight) {
            Rgba& pixel = m_screen[std::size_t{y} * m_screenWidth + x];
            // Only the transparent index may lie beyond the table: the background shows through.
            pixel = index < m_image.palette.size() ? m_image.palette[index] : pixel & 0x00FFFFFFu;
        }
        if (++m_column == m_image.width) {
            m_column = 0;
            NextRow();
        }
    }

  private:
    void NextRow() {
        if (!m_image.interlaced) {
            ++m_row;
            return;
        }
        // Passes start at rows 0, 4, 2, 1 and step 8, 8, 4, 2.
        static constexpr unsigned kStart[] = {0, 4, 2, 1};
        static constexpr unsigned kStep[] = {8, 8, 4, 2};
        m_row += kStep[m_pass];
        while (m_row >= m_image.height && m_pass < 3) {
            ++m_pass;
            m_row = kStart[m_pass];
        }
    }

    const Image& m_image;
    std::vector<Rgba>& m_screen;
    unsigned m_screenWidth;
    unsigned m_screenHeight;
    const std::string& m_name;
    unsigned m_column = 0;
    unsigned m_row = 0;
    int m_pass = 0;
};

// Decodes the LZW stream into the painter until the image is full. A stream that ends first
// is refused: its missing pixels are never filled in.
void DecodeLzw(const Image& image, Painter& painter, const std::string& name) {
    const unsigned clear = 1u << image.minCodeBits;
    const unsigned end = clear + 1;
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    std::array<std::uint8_t, kMaxCodes> first{};    // first index of each code's string
    std::array<std::uint16_t, kMaxCodes> length{};  // length of each code's string
    for (unsigned c = 0; c < clear; ++c) {
        suffix[c] = first[c] = static_cast<std::uint8_t>(c);
        length[c] = 1;
    }
    std::array<std::uint8_t, kMaxCodes> string{};

    unsigned codeBits = image.minCodeBits + 1;
    unsigned next = clear + 2;
    int previous = -1;
    std::uint32_t buffer = 0;
    unsigned buffered = 0;
    std::size_t p = 0;

    while (!painter.Done()) {
        while (buffered < codeBits) {
            if (p >= image.data.size()) {
                throw LoadError(Cause::Corrupt, name, "the image data ends before its last pixel");
            }
            buffer |= std::uint32_t{image.data[p++]} << buffered;
            buffered += 8;
        }
        const unsigned code = buffer & ((1u << codeBits) - 1);
        buffer >>= codeBits;
        buffered -= codeBits;

        if (code == clear) {
            codeBits = image.minCodeBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            throw LoadError(Cause::Corrupt, name, "the image data ends before its last pixel");
        }
        unsigned emit;  // the code whose string goes out, after the table grows
        if (previous < 0) {
            if (code >= clear) throw LoadError(Cause::Corrupt, name, "an LZW code out of order");
            painter.Put(code);
            previous = static_cast<int>(code);
            continue;
        }
        if (code < next) {
            emit = code;
        } else if (code == next && next < kMaxCodes) {
            emit = code;  // the previous string and its own first index, added below
        } else {
            throw LoadError(Cause::Corrupt, name, "an LZW code out of order");
        }
        if (next < kMaxCodes) {
            const auto prev = static_cast<unsigned>(previous);
            prefix[next] = static_cast<std::uint16_t>(prev);
            first[next] = first[prev];
            suffix[next] = code == next ? first[prev] : first[code];
            length[next] = static_cast<std::uint16_t>(length[prev] + 1);
            ++next;
            if (next == (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
        }
        // Strings are stored backwards: unwind into a buffer, then paint in order.
        unsigned n = length[emit];
        unsigned c = emit;
        for (unsigned i = n; i-- > 0;) {
            string[i] = suffix[c];
            c = prefix[c];
        }
        for (unsigned i = 0; i < n; ++i) painter.Put(string[i]);
        previous = static_cast<int>(code);
    }
}

}  // namespace

WholePicture DecodeGif(Bytes bytes, const std::string& name, const Limits& limits,
                       std::vector<Rgba>* storedPalette) {
    if (bytes.size() < kScreenEnd) Truncated(name, "the file ends inside its header");
    const unsigned width = Le16(bytes, 6);
    const unsigned height = Le16(bytes, 8);
    // The screen is all that decoding allocates (4 bytes a pixel), beside tables of a few KiB.
    CheckWholePicture(width, height, 4, bytes, name, limits);

    std::vector<Rgba> global;
    if (bytes[10] & 0x80) {
        const unsigned entries = 2u << (bytes[10] & 7);
        if (Remaining(bytes, kScreenEnd) < 3 * entries) {
            Truncated(name, "the file ends inside a colour table");
        }
        global = ReadColourTable(bytes, kScreenEnd, entries);
    }
    const Image image = ReadFirstImage(bytes, global, name);

    const unsigned background = bytes[11];
    const Rgba fill = background < global.size() ? global[background] : MakeRgba(0, 0, 0, 0);
    std::vector<Rgba> screen(std::size_t{width} * height, fill | 0xFF000000u);
    Painter painter(image, screen, width, height, name);
    DecodeLzw(image, painter, name);
    if (storedPalette != nullptr) *storedPalette = image.palette;
    return {static_cast<int>(width), static_cast<int>(height), std::move(screen)};
}

}  // namespace tiles::detail
