// PNG through libspng, decoded row by row to 8-bit RGB with no transparency, gamma or colour
// management applied: a pixel keeps the colour it was stored with.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "tiles/decoders.h"

namespace tiles::detail {

namespace {

// Largest ancillary chunk that we let libspng read, and the most it may keep of all of them.
// Real profiles and text stay well below; a chunk claiming more fails at once instead of
// being buffered.
constexpr std::size_t kMaxChunkBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{32} << 20;

// Largest side that the PNG format allows.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;

using SpngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

[[noreturn]] void Fail(int rc, const std::string& name) {
    // The buffer ran out before the stream did.
    bool truncated = rc == SPNG_EOF || rc == SPNG_IO_EOF;
    throw LoadError(truncated ? LoadError::Cause::Truncated : LoadError::Cause::Corrupt, name,
                    spng_strerror(rc));
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void StoreRow(const std::uint8_t* rgb, COLORREF* out, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, rgb += 3) out[x] = RGB(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

CImage DecodePng(Bytes bytes, const std::string& name, const Limits& limits) {
    SpngContext ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) throw std::bad_alloc();

    // A damaged checksum anywhere means the file is damaged: refuse it rather than guess
    // which parts are sound. The zlib Adler-32 is checked too (no SPNG_CTX_IGNORE_ADLER32).
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    // No side can be longer than the whole pixel budget.
    const auto maxSide = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(limits.maxPixels == 0 ? 1 : limits.maxPixels, kMaxPngSide));
    spng_set_image_limits(ctx.get(), maxSide, maxSide);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) {
        if ((rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) && bytes.size() >= 24) {
            // Over our side limit: report it as the size refusal, with the size from the
            // IHDR, which always sits right after the signature.
            CheckPictureSize(BigEndian32(&bytes[16]), BigEndian32(&bytes[20]), name, limits);
        }
        Fail(rc, name);
    }
    CheckPictureSize(ihdr.width, ihdr.height, name, limits);

    // Without SPNG_DECODE_TRNS the tRNS chunk changes no colour, and RGB8 drops any alpha
    // channel without compositing; 16-bit samples keep their high byte.
    constexpr int kFormat = SPNG_FMT_RGB8;
    if (int rc = spng_decode_image(ctx.get(), nullptr, 0, kFormat, SPNG_DECODE_PROGRESSIVE);
        rc != 0) {
        Fail(rc, name);
    }

    const std::uint32_t width = ihdr.width;
    const std::uint32_t height = ihdr.height;
    const std::size_t rowBytes = std::size_t{width} * 3;
    std::vector<COLORREF> pixels(std::size_t{width} * height);
    // An interlaced picture fills each row over several passes, so it needs the whole
    // picture in RGB until the last pass; otherwise one row is enough.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    std::vector<std::uint8_t> rgb(interlaced ? rowBytes * height : rowBytes);

    int rc = 0;
    do {
        spng_row_info row{};
        if (rc = spng_get_row_info(ctx.get(), &row); rc != 0) break;
        std::uint8_t* target = interlaced ? rgb.data() + rowBytes * row.row_num : rgb.data();
        rc = spng_decode_row(ctx.get(), target, rowBytes);
        if ((rc == 0 || rc == SPNG_EOI) && !interlaced) {
            StoreRow(target, pixels.data() + std::size_t{width} * row.row_num, width);
        }
    } while (rc == 0);
    if (rc != SPNG_EOI) Fail(rc, name);

    // Read on to IEND, so that a damaged or cut-off tail is refused like a damaged head.
    if (rc = spng_decode_chunks(ctx.get()); rc != 0) Fail(rc, name);

    if (interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) {
            StoreRow(rgb.data() + rowBytes * y, pixels.data() + std::size_t{width} * y, width);
        }
    }

    CImage image;
    image.Attach(static_cast<int>(width), static_cast<int>(height), 24, std::move(pixels));
    return image;
}

}  // namespace tiles::detail
