// Whole pictures of any colours as PNG and BMP files in memory, for the tests and benchmarks
// that need picture files to load (the program itself only writes pictures of four colours).
#include "tests/support/picture_files.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tiles/convert/engine.h"
#include "tiles/read/image_source.h"
#include "tiles/write/image_picture.h"

namespace testing_support {

namespace {

// Since it never returns, callers can use it as the last step of a failing branch and carry on
// below as though the check had passed.
[[noreturn]] void EncodeFailed(const std::string& what) {
    throw std::runtime_error("cannot encode the picture: " + what);
}

// Has to run before any pixel is read: FewColors starts from the pixel at (0, 0), which an empty
// picture lacks.
void RequireImage(const tiles::Image& image) {
    if (image.Empty()) EncodeFailed("the picture is empty");
}

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped. 0x1234
// goes out as 34 12.
void PutLe16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutLe32(std::string& out, std::uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

}  // namespace

namespace {

// The picture's distinct colours when there are at most 256 of them, else nothing: decoded
// tile data and previews hold four, and an indexed PNG of them is small and fast to write.
std::optional<std::vector<tiles::Color>> FewColors(const tiles::Image& image) {
    // Kept in order of first appearance, scanning rows from the top. A colour's position here
    // becomes its index in the PNG palette, so the top left pixel is always index 0.
    std::vector<tiles::Color> colors;
    tiles::Color last = image.Pixel(0, 0);
    colors.push_back(last);
    for (int y = 0; y < image.Height(); ++y) {
        const tiles::Color* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            // Runs of one colour skip the linear search below, which would otherwise be made for
            // each pixel.
            if (row[x] == last) continue;
            last = row[x];
            if (std::find(colors.begin(), colors.end(), last) != colors.end()) continue;
            // Tested before adding, so exactly 256 colours still pass and the 257th ends the scan
            // early.
            if (colors.size() == 256) return std::nullopt;
            colors.push_back(last);
        }
    }
    return colors;
}

// Rows in PNG's own layout: indices packed most significant bits first, or RGB triples.
std::vector<std::uint8_t> PngRows(const tiles::Image& image,
                                  const std::vector<tiles::Color>* palette, int bitDepth) {
    const std::size_t width = static_cast<std::size_t>(image.Width());
    // Each row starts on a whole byte, so a partly filled last byte is rounded up: 10 pixels of 2
    // bits are 20 bits, which take 3 bytes.
    const std::size_t stride = palette ? (width * bitDepth + 7) / 8 : width * 3;
    // The zero fill matters: indices are ORed into their bytes below, and the spare bits at a
    // row's end stay 0.
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(image.Height()), 0);
    for (int y = 0; y < image.Height(); ++y) {
        const tiles::Color* row = image.Row(y);
        std::uint8_t* p = out.data() + stride * static_cast<std::size_t>(y);
        if (!palette) {
            for (std::size_t x = 0; x < width; ++x) {
                *p++ = static_cast<std::uint8_t>(tiles::RedOf(row[x]));
                *p++ = static_cast<std::uint8_t>(tiles::GreenOf(row[x]));
                *p++ = static_cast<std::uint8_t>(tiles::BlueOf(row[x]));
            }
            continue;
        }
        const int perByte = 8 / bitDepth;
        // last and index change together and carry over from row to row. The palette must hold
        // every colour of the image, as the one from FewColors does; a missing colour would get an
        // index one past the end.
        tiles::Color last = (*palette)[0];
        unsigned index = 0;
        for (std::size_t x = 0; x < width; ++x) {
            if (row[x] != last) {
                last = row[x];
                index = static_cast<unsigned>(std::find(palette->begin(), palette->end(), last) -
                                              palette->begin());
            }
            // The leftmost pixel takes the highest bits. With 2 bits a pixel, x = 5 is the second
            // pixel of byte 1, so its shift is 8 - 2 * 2 = 4; with 8 bits the shift is always 0.
            const int shift = 8 - bitDepth * (1 + static_cast<int>(x % perByte));
            p[x / perByte] |= static_cast<std::uint8_t>(index << shift);
        }
    }
    return out;
}

}  // namespace

std::string EncodePng(const tiles::Image& image) {
    RequireImage(image);
    const std::optional<std::vector<tiles::Color>> colors = FewColors(image);
    // The smallest depth whose index range covers the palette: 5 colours need 4 bits, 17 need 8.
    // Without a palette, 8 is the depth of each RGB channel.
    const int bitDepth = !colors                ? 8
                         : colors->size() <= 2  ? 1
                         : colors->size() <= 4  ? 2
                         : colors->size() <= 16 ? 4
                                                : 8;
    const std::vector<std::uint8_t> rows = PngRows(image, colors ? &*colors : nullptr, bitDepth);

    // Owned from the start, so the context is freed when a later step throws.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    if (!ctx) throw std::bad_alloc();
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.Width());
    ihdr.height = static_cast<std::uint32_t>(image.Height());
    ihdr.bit_depth = static_cast<std::uint8_t>(bitDepth);
    ihdr.color_type = colors ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    if (int rc = spng_set_ihdr(ctx.get(), &ihdr); rc != 0) EncodeFailed(spng_strerror(rc));
    if (colors) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(colors->size());
        // Same order as the vector PngRows searched, so each stored index names its own colour.
        for (std::size_t k = 0; k < colors->size(); ++k) {
            plte.entries[k].red = static_cast<std::uint8_t>(tiles::RedOf((*colors)[k]));
            plte.entries[k].green = static_cast<std::uint8_t>(tiles::GreenOf((*colors)[k]));
            plte.entries[k].blue = static_cast<std::uint8_t>(tiles::BlueOf((*colors)[k]));
        }
        if (int rc = spng_set_plte(ctx.get(), &plte); rc != 0) EncodeFailed(spng_strerror(rc));
    }
    // SPNG_FMT_PNG says the rows are already in the layout the header describes, so bit depth and
    // colour type there must agree with what PngRows packed. Finalizing also writes the closing
    // chunk, which makes the buffer a complete file.
    if (int rc = spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
        rc != 0) {
        EncodeFailed(spng_strerror(rc));
    }

    std::size_t length = 0;
    int rc = 0;
    // The buffer is the caller's to free, with free().
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &rc),
                                                    std::free);
    if (!png) EncodeFailed(spng_strerror(rc));
    // Copied by length, as PNG data contains zero bytes.
    return std::string(static_cast<const char*>(png.get()), length);
}

std::string EncodeBmp(const tiles::Image& image, int bitCount, bool topDown, std::uint8_t unused) {
    RequireImage(image);
    if (bitCount != 24 && bitCount != 32) EncodeFailed("24 or 32 bits a pixel");
    const auto width = static_cast<std::uint64_t>(image.Width());
    const auto height = static_cast<std::uint64_t>(image.Height());
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(bitCount / 8);
    constexpr std::uint32_t kHeaders = 14 + 40;
    // Five pixels of 24 bits are 15 bytes, padded to 16; rows of 32-bit pixels need no padding.
    const std::uint64_t stride = (width * pixelBytes + 3) & ~std::uint64_t{3};  // 32-bit words
    const std::uint64_t fileSize = kHeaders + stride * height;
    // Checked before the casts below narrow these values to the header's 32-bit fields; width and
    // height are signed there.
    if (fileSize > UINT32_MAX || width > INT32_MAX || height > INT32_MAX) {
        EncodeFailed("too large for a BMP file");
    }

    std::string out;
    out.reserve(static_cast<std::size_t>(fileSize));
    // File header.
    out += "BM";
    PutLe32(out, static_cast<std::uint32_t>(fileSize));
    PutLe32(out, 0);
    PutLe32(out, kHeaders);
    // Info header: positive height means rows run bottom to top.
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(width));
    // Negated in 64 bits, then cut to 32 as two's complement: a top-down height of 2 is stored as
    // FE FF FF FF.
    PutLe32(out, static_cast<std::uint32_t>(topDown ? -static_cast<std::int64_t>(height)
                                                    : static_cast<std::int64_t>(height)));
    PutLe16(out, 1);  // planes
    PutLe16(out, static_cast<std::uint16_t>(bitCount));
    PutLe32(out, 0);  // no compression
    PutLe32(out, static_cast<std::uint32_t>(stride * height));
    PutLe32(out, 2835);  // 72 dpi, in pixels per metre
    PutLe32(out, 2835);
    PutLe32(out, 0);  // no palette
    PutLe32(out, 0);

    const std::size_t padding = static_cast<std::size_t>(stride - width * pixelBytes);
    for (std::uint64_t i = 0; i < height; ++i) {
        // Bottom up, a picture of height 3 is written as rows 2, 1, 0.
        const tiles::Color* pixels = image.Row(static_cast<int>(topDown ? i : height - 1 - i));
        for (std::uint64_t x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(tiles::BlueOf(pixels[x])));
            out.push_back(static_cast<char>(tiles::GreenOf(pixels[x])));
            out.push_back(static_cast<char>(tiles::RedOf(pixels[x])));
            if (pixelBytes == 4) out.push_back(static_cast<char>(unused));
        }
        out.append(padding, '\0');
    }
    return out;
}

std::string PackTiles(const tiles::Image& picture, const tiles::Palette& palette,
                      const tiles::Grid& grid, tiles::Image* preview) {
    std::string data;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &data;
    // Declared outside the branch because outputs keeps a pointer to it, which must stay valid
    // until StreamTiles returns.
    std::optional<tiles::ImagePicture> sink;
    // The caller's image is replaced by one of 16 pixels a tile each way, whatever size it had: a
    // grid of 15 by 12 gives 240 by 192. With a null preview, outputs.preview is left as it was
    // constructed.
    if (preview) {
        *preview = tiles::Image(16 * grid.xTiles, 16 * grid.yTiles);
        outputs.preview = &sink.emplace(*preview, palette);
    }
    tiles::ImageSource source(picture, "picture");
    tiles::StreamTiles(source, grid, tiles::PaletteTable(palette), outputs);
    return data;
}

}  // namespace testing_support
