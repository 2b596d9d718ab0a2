// The decode floor: reads each picture the way corvane-cli reads it, with the same libraries and
// decoder settings, touches every decoded row (sums it) and keeps and writes nothing but one
// checksum line. Whatever corvane-cli takes beyond this program's time is the conversion's own
// cost. Usage: corvane_decode_floor [--rows-only] PICTURE...
//
//   PNG  libspng, spng_decode_row to RGB8 (8-bit RGB without tRNS) or RGBA8 with tRNS applied,
//        checksums verified, the file read 64 KiB at a time
//   JPEG libjpeg-turbo, jpeg_read_scanlines to JCS_EXT_RGBA, default DCT and upsampling, the
//        file read 64 KiB at a time
//   BMP  24/32-bit uncompressed, rows read at their offsets up to 256 KiB at a time, BGR(A) to
//        opaque RGBA
//
// With --rows-only (anywhere among the arguments), BMP rows are only read, in the same pieces, and
// nothing more is done with them: the floor of a format whose rows need no decoding at all.
#include <fcntl.h>
#include <spng.h>

#include <cstdio>  // before jpeglib.h, which uses FILE without including it

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;      // one read() of a PNG or JPEG
constexpr std::size_t kBmpReadBytes = 256 * 1024;  // at most one pread() of BMP rows

struct Fd {
    explicit Fd(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    }
    ~Fd() { ::close(fd); }
    int fd;
};

// The input read a piece at a time through its descriptor, never whole, never mapped.
struct Stream {
    explicit Stream(int descriptor) : fd(descriptor), buffer(kReadBytes) {}
    // Up to n bytes into dst; 0 at the end.
    std::size_t Read(void* dst, std::size_t n) {
        auto* out = static_cast<std::uint8_t*>(dst);
        std::size_t done = 0;
        while (done < n) {
            if (at == have) {
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                if (got <= 0) break;
                at = 0;
                have = static_cast<std::size_t>(got);
            }
            const std::size_t take = std::min(n - done, have - at);
            std::memcpy(out + done, buffer.data() + at, take);
            at += take;
            done += take;
        }
        return done;
    }
    int fd;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0, have = 0;
};

// Touches every byte of a row at little cost: a sum of its 64-bit words (rows of RGBA pixels
// are a whole number of 4-byte pixels; a last odd word is summed by itself).
std::uint64_t SumRow(const std::uint8_t* row, std::size_t bytes) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        sum += word;
    }
    if (i < bytes) {
        std::uint32_t last;
        std::memcpy(&last, row + i, 4);
        sum += last;
    }
    return sum;
}

std::uint64_t DecodePng(int fd) {
    Stream stream(fd);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    // Critical chunks' checksums are checked, damaged ancillary chunks dropped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_stream(
        ctx.get(),
        [](spng_ctx*, void* user, void* dst, std::size_t n) {
            return static_cast<Stream*>(user)->Read(dst, n) == n ? 0 : SPNG_IO_EOF;
        },
        &stream);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) throw std::runtime_error("bad PNG header");
    // 8-bit RGB without a transparent colour as it is stored, as corvane-cli reads it.
    spng_trns trns{};
    const bool rgb = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && ihdr.bit_depth == 8 &&
                     ihdr.interlace_method == SPNG_INTERLACE_NONE &&
                     spng_get_trns(ctx.get(), &trns) == SPNG_ECHUNKAVAIL;
    if (int rc = spng_decode_image(ctx.get(), nullptr, 0, rgb ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8,
                                   (rgb ? 0 : SPNG_DECODE_TRNS) | SPNG_DECODE_PROGRESSIVE);
        rc != 0)
        throw std::runtime_error(spng_strerror(rc));
    std::vector<std::uint8_t> row(std::size_t{rgb ? 3u : 4u} * ihdr.width);
    std::uint64_t sum = 0;
    for (;;) {
        const int rc = spng_decode_row(ctx.get(), row.data(), row.size());
        if (rc != 0 && rc != SPNG_EOI) throw std::runtime_error(spng_strerror(rc));
        sum += SumRow(row.data(), row.size());
        if (rc == SPNG_EOI) break;
    }
    return sum;
}

struct JpegSource {
    jpeg_source_mgr pub;
    Stream* stream;
    JOCTET eoi[2] = {0xFF, JPEG_EOI};
};

std::uint64_t DecodeJpeg(int fd) {
    Stream stream(fd);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    // No exception may cross the C library: a damaged file ends the program.
    jerr.error_exit = [](j_common_ptr) {
        std::fputs("corvane_decode_floor: bad JPEG\n", stderr);
        std::exit(1);
    };
    jpeg_create_decompress(&cinfo);
    std::unique_ptr<jpeg_decompress_struct, decltype(&jpeg_destroy_decompress)> guard(
        &cinfo, jpeg_destroy_decompress);

    // Reads straight from the stream's buffer, a piece at a time.
    JpegSource source{};
    source.stream = &stream;
    source.pub.init_source = [](j_decompress_ptr) {};
    source.pub.term_source = [](j_decompress_ptr) {};
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.fill_input_buffer = [](j_decompress_ptr c) -> boolean {
        auto* src = reinterpret_cast<JpegSource*>(c->src);
        Stream& s = *src->stream;
        const ssize_t got = ::read(s.fd, s.buffer.data(), s.buffer.size());
        if (got <= 0) {
            src->pub.next_input_byte = src->eoi;
            src->pub.bytes_in_buffer = 2;
        } else {
            src->pub.next_input_byte = s.buffer.data();
            src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
        }
        return TRUE;
    };
    source.pub.skip_input_data = [](j_decompress_ptr c, long n) {
        while (n > 0) {
            if (c->src->bytes_in_buffer == 0) c->src->fill_input_buffer(c);
            const long take = std::min<long>(n, static_cast<long>(c->src->bytes_in_buffer));
            c->src->next_input_byte += take;
            c->src->bytes_in_buffer -= static_cast<std::size_t>(take);
            n -= take;
        }
    };
    cinfo.src = &source.pub;

    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // Rows one pixel past a 32-byte boundary, as corvane-cli places them: libjpeg-turbo writes
    // rows that start on one with non-temporal stores, around the cache.
    std::vector<std::uint8_t> rows(4 + std::size_t{4} * cinfo.output_width * 16);
    std::uint8_t* const first = rows.data() + 4;
    JSAMPROW pointers[16];
    for (int i = 0; i < 16; ++i) pointers[i] = first + std::size_t{4} * cinfo.output_width * i;
    std::uint64_t sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, pointers, 16);
        sum += SumRow(first, std::size_t{4} * cinfo.output_width * got);
    }
    jpeg_finish_decompress(&cinfo);
    return sum;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t DecodeBmp(int fd, bool rowsOnly) {
    std::uint8_t header[54];
    if (::pread(fd, header, sizeof header, 0) != sizeof header)
        throw std::runtime_error("short BMP");
    const std::uint32_t offset = Le32(header + 10);
    const auto width = static_cast<std::int32_t>(Le32(header + 18));
    const auto height = static_cast<std::int32_t>(Le32(header + 22));
    const int bpp = header[28] | header[29] << 8;
    if (width <= 0 || height == 0 || (bpp != 24 && bpp != 32))
        throw std::runtime_error("not a 24/32-bit BMP");
    const bool bottomUp = height > 0;
    const std::size_t rowsTotal = static_cast<std::size_t>(bottomUp ? height : -height);
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    const std::size_t step = bpp / 8;

    // As many rows a read as fit in 256 KiB, at least one.
    const std::size_t perRead = std::max<std::size_t>(1, kBmpReadBytes / stride);
    std::vector<std::uint8_t> piece(stride * perRead);
    std::vector<std::uint8_t> rgba(std::size_t{4} * width);
    std::uint64_t sum = 0;
    for (std::size_t y = 0; y < rowsTotal; y += perRead) {
        const std::size_t count = std::min(perRead, rowsTotal - y);
        // The piece's rows lie together in the file, upside down in a bottom-up file.
        const std::size_t first = bottomUp ? rowsTotal - y - count : y;
        const std::size_t bytes = stride * count;
        if (::pread(fd, piece.data(), bytes, static_cast<off_t>(offset + first * stride)) !=
            static_cast<ssize_t>(bytes))
            throw std::runtime_error("short BMP");
        if (rowsOnly) {
            sum += piece[0];  // a result that depends on the read, at no cost
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* in = piece.data() + stride * (bottomUp ? count - 1 - i : i);
            for (std::int32_t x = 0; x < width; ++x, in += step) {
                rgba[4 * x] = in[2];
                rgba[4 * x + 1] = in[1];
                rgba[4 * x + 2] = in[0];
                rgba[4 * x + 3] = 0xFF;
            }
            sum += SumRow(rgba.data(), rgba.size());
        }
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t total = 0;
    bool rowsOnly = false;
    for (int i = 1; i < argc; ++i) rowsOnly = rowsOnly || std::strcmp(argv[i], "--rows-only") == 0;
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--rows-only") == 0) continue;
            Fd file(argv[i]);
            std::uint8_t magic[4] = {};
            if (::pread(file.fd, magic, 4, 0) != 4) throw std::runtime_error("short file");
            if (magic[0] == 0x89 && magic[1] == 'P')
                total += DecodePng(file.fd);
            else if (magic[0] == 0xFF && magic[1] == 0xD8)
                total += DecodeJpeg(file.fd);
            else if (magic[0] == 'B' && magic[1] == 'M')
                total += DecodeBmp(file.fd, rowsOnly);
            else
                throw std::runtime_error(std::string(argv[i]) + ": not PNG, JPEG or BMP");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane_decode_floor: %s\n", e.what());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
