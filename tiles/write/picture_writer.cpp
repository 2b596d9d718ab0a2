/*
 * Encodes rows of packed 2-bit colour indexes as an indexed PNG or a 24-bit BMP while they arrive.
 * The public writer picks an encoder once and forwards to it; both encoders share a base that
 * counts rows, so a band too many fails on arrival and a picture cut short fails in Finish. PNG
 * rows have their pixel order turned and go through libspng, whose output callback gathers bytes
 * for the file. BMP rows are expanded through a table, then placed by offset or appended,
 * depending on whether the output can seek.
 */
#include "tiles/write/picture_writer.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "tiles/errors.h"

namespace tiles {

namespace {

void PutLe16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 54 comes out as the bytes 36 00 00 00 in hex, whatever the byte order of the
// machine.
void PutLe32(std::string& out, std::uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

bool EndsWithBmp(const std::string& path) {
    constexpr std::string_view kExtension = ".bmp";
    // Without this check, path.end() minus four would point before the start of a shorter path.
    if (path.size() < kExtension.size()) return false;
    // Only the path's characters are lowered, as the extension is already in lower case.
    return std::equal(
        kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
        [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

}  // namespace

PictureFormat PictureFormatFor(const std::string& path) {
    return EndsWithBmp(path) ? PictureFormat::Bmp : PictureFormat::Png;
}

namespace {

[[noreturn]] void WriterFailed(const OutputFile& out, const std::string& what) {
    throw FileError(FileError::Cause::Generic, out.Path(), 0,
                    out.Path() + ": cannot encode the picture: " + what);
}

// The packer keeps pixel 0 in a byte's lowest bit pair, PNG in its highest: each byte's four
// pairs in reverse order.
constexpr std::array<std::uint8_t, 256> kPngPairOrder = [] {
    // Example: 0x1B holds the pairs 3, 2, 1, 0 from its lowest bits up; with the first moved to
    // the top, the entry is 0xE4.
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<std::uint8_t>((b & 3) << 6 | (b >> 2 & 3) << 4 | (b >> 4 & 3) << 2 |
                                             (b >> 6 & 3));
    return table;
}();

}  // namespace

// Holds what both formats need: the output, which must outlive the encoder, the picture's size and
// the number of rows accepted so far. The destructor is virtual because the writer deletes the
// encoder through this base.
struct PackedPictureWriter::Encoder {
    Encoder(OutputFile& file, int pixelsWide, int pixelsHigh)
        : out(file), width(pixelsWide), height(pixelsHigh) {}
    virtual ~Encoder() = default;
    virtual void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) = 0;
    virtual void Finish() = 0;

    void CountRows(int count) {
        // Comparing with the rows still missing, rather than adding count to rowsDone, cannot
        // overflow. The rows are counted before they are encoded, so a failed write leaves them
        // counted.
        if (count < 0 || count > height - rowsDone) WriterFailed(out, "more rows than the picture");
        rowsDone += count;
    }
    void RequireAllRows() const {
        if (rowsDone != height) WriterFailed(out, "the picture ends before its last row");
    }

    OutputFile& out;
    const int width, height;
    int rowsDone = 0;
};

namespace {

// Indexed PNG of bit depth 2 through libspng's row-by-row encoder. Its output goes through a
// buffer so that the file sees large writes rather than one per chunk header and checksum.
class PngEncoder final : public PackedPictureWriter::Encoder {
  public:
    // Sets up the libspng context but produces no output: encoding starts with the first
    // WriteRows. The context keeps a pointer to this object for its callback, so the encoder must
    // stay at one address, which the writer's unique_ptr ensures.
    PngEncoder(OutputFile& file, int pixelsWide, int pixelsHigh, const Palette& palette)
        : Encoder(file, pixelsWide, pixelsHigh),
          m_ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free) {
        if (!m_ctx) throw std::bad_alloc();
        if (width < 1 || height < 1) WriterFailed(out, "the picture is empty");
        spng_ihdr ihdr{};
        ihdr.width = static_cast<std::uint32_t>(width);
        ihdr.height = static_cast<std::uint32_t>(height);
        ihdr.bit_depth = 2;
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
        Check(spng_set_ihdr(m_ctx.get(), &ihdr));
        spng_plte plte{};
        plte.n_entries = 4;
        for (int k = 0; k < 4; ++k) {
            plte.entries[k].red = static_cast<std::uint8_t>(RedOf(palette[k]));
            plte.entries[k].green = static_cast<std::uint8_t>(GreenOf(palette[k]));
            plte.entries[k].blue = static_cast<std::uint8_t>(BlueOf(palette[k]));
        }
        Check(spng_set_plte(m_ctx.get(), &plte));
        // Filters buy nothing on palette indexes.
        Check(spng_set_option(m_ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
        // The fastest deflate level: for a picture of four colours it costs a fifth more bytes
        // than the default level and takes a third of its time.
        Check(spng_set_option(m_ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1));
        Check(spng_set_png_stream(m_ctx.get(), &PngEncoder::Put, this));
        // Four pixels a byte, rounded up: a width of 5 takes 2 bytes.
        m_row.resize((static_cast<std::size_t>(width) + 3) / 4);
        m_pending.reserve(kFlushBytes);
    }

    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override {
        CountRows(count);
        if (!m_started) {
            // Progressive mode makes libspng take the rows one by one. SPNG_FMT_PNG says that they
            // come in the file's own 2-bit layout, and FINALIZE has the end of the PNG written
            // after the last row, which is why Finish has nothing left to encode.
            Check(spng_encode_image(m_ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
            m_started = true;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* row = packed + static_cast<std::size_t>(i) * stride;
            // Only the bytes that hold pixels are read, so stride may be larger than the row. The
            // copy leaves the caller's rows unchanged.
            for (std::size_t b = 0; b < m_row.size(); ++b) m_row[b] = kPngPairOrder[row[b]];
            const int rc = spng_encode_row(m_ctx.get(), m_row.data(), m_row.size());
            // SPNG_EOI is libspng's answer to the picture's last row, not an error.
            if (rc != SPNG_EOI) Check(rc);
        }
    }

    void Finish() override {
        RequireAllRows();
        // What is left below the flush threshold reaches the file here; without this call a small
        // picture would never be written.
        Flush();
    }

  private:
    static constexpr std::size_t kFlushBytes = 256 * 1024;

    // Called by libspng, from within the calls above, with each piece of the encoded file. A
    // nonzero return makes it stop.
    static int Put(spng_ctx*, void* user, void* bytes, std::size_t length) {
        auto* self = static_cast<PngEncoder*>(user);
        // libspng is C: nothing may be thrown through it. The failure is kept and rethrown
        // once the call into it has returned.
        try {
            self->m_pending.append(static_cast<const char*>(bytes), length);
            if (self->m_pending.size() >= kFlushBytes) self->Flush();
            return 0;
        } catch (...) {
            self->m_failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    void Flush() {
        // The buffer is emptied only after the write has succeeded.
        out.Write(m_pending);
        m_pending.clear();
    }

    void Check(int rc) {
        // A kept exception comes first: it carries the real cause, such as a failed file write,
        // where rc would give just libspng's I/O error. The exchange clears it so that it is
        // thrown once.
        if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
        if (rc != 0) WriterFailed(out, spng_strerror(rc));
    }

    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> m_ctx;
    std::vector<std::uint8_t> m_row;
    std::string m_pending;
    std::exception_ptr m_failure;
    bool m_started = false;
};

// 24-bit BMP. The 54 bytes of headers, then rows of 3 bytes a pixel (blue, green, red) padded
// to whole 32-bit words.
class BmpEncoder final : public PackedPictureWriter::Encoder {
  public:
    // The row direction is settled here once, since the sign of the height in the header and the
    // placing of the bands must agree. The stride rounds up to a multiple of 4: a width of 5 needs
    // 15 bytes and takes 16.
    BmpEncoder(OutputFile& file, int pixelsWide, int pixelsHigh, const Palette& palette)
        : Encoder(file, pixelsWide, pixelsHigh),
          m_bottomUp(out.Seekable()),
          m_stride((std::uint64_t{3} * static_cast<std::uint32_t>(width) + 3) & ~std::uint64_t{3}) {
        if (width < 1 || height < 1) WriterFailed(out, "the picture is empty");
        // The header stores the file size in 32 bits; this 64-bit check is what lets WriteHeaders
        // narrow it without loss.
        if (kHeaders + m_stride * static_cast<std::uint64_t>(height) > UINT32_MAX)
            WriterFailed(out, "too large for a BMP file");
        // Each byte of indexes to its four pixels' twelve bytes.
        for (int b = 0; b < 256; ++b)
            for (int p = 0; p < 4; ++p) {
                // Pixel p sits in bits 2p and 2p + 1, so byte 0xE4 expands to colours 0, 1, 2, 3.
                const Color c = palette[(b >> (2 * p)) & 3];
                m_pixels[b][3 * p] = static_cast<std::uint8_t>(BlueOf(c));
                m_pixels[b][3 * p + 1] = static_cast<std::uint8_t>(GreenOf(c));
                m_pixels[b][3 * p + 2] = static_cast<std::uint8_t>(RedOf(c));
            }
    }

    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override {
        // Taken before CountRows moves rowsDone on: it is the band's first row, and it tells
        // whether the headers are still due.
        const int top = rowsDone;
        CountRows(count);
        if (top == 0) WriteHeaders();
        // Zeroing the band sets the padding at the end of each row, which ConvertRow does not
        // touch.
        m_band.assign(m_stride * static_cast<std::size_t>(count), '\0');
        for (int i = 0; i < count; ++i) {
            // Bottom-up files hold the band's rows in reverse order.
            char* dest =
                m_band.data() + m_stride * static_cast<std::size_t>(m_bottomUp ? count - 1 - i : i);
            ConvertRow(packed + static_cast<std::size_t>(i) * stride, dest);
        }
        if (m_bottomUp) {
            // The band's last row comes first in the file. In a picture of 10 rows, the first band
            // of 4 starts at file row 6, and a final band that reaches the bottom starts at file
            // row 0.
            const std::uint64_t firstFileRow = static_cast<std::uint64_t>(height - top - count);
            out.WriteAt(kHeaders + m_stride * firstFileRow, m_band);
        } else {
            out.Write(m_band);
        }
    }

    void Finish() override { RequireAllRows(); }

  private:
    static constexpr std::uint64_t kHeaders = 14 + 40;

    // Whole bytes give 12 output bytes apiece. A width of 6 copies one whole byte and then 2
    // pixels, 6 bytes, of the next; when width is a multiple of 4, no byte past the row is read.
    void ConvertRow(const std::uint8_t* packed, char* dest) const {
        const std::size_t whole = static_cast<std::size_t>(width) / 4;
        for (std::size_t b = 0; b < whole; ++b) std::memcpy(dest + 12 * b, m_pixels[packed[b]], 12);
        if (const std::size_t rest = static_cast<std::size_t>(width) % 4)
            std::memcpy(dest + 12 * whole, m_pixels[packed[whole]], 3 * rest);
    }

    void WriteHeaders() {
        std::string h;
        const auto fileSize =
            static_cast<std::uint32_t>(kHeaders + m_stride * static_cast<std::uint64_t>(height));
        h += "BM";
        PutLe32(h, fileSize);
        PutLe32(h, 0);
        PutLe32(h, kHeaders);
        PutLe32(h, 40);
        PutLe32(h, static_cast<std::uint32_t>(width));
        // A positive height means rows run bottom to top, a negative one top to bottom.
        PutLe32(h, m_bottomUp ? static_cast<std::uint32_t>(height)
                              : static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)));
        PutLe16(h, 1);   // planes
        PutLe16(h, 24);  // bits per pixel
        PutLe32(h, 0);   // no compression
        PutLe32(h, fileSize - kHeaders);
        PutLe32(h, 2835);  // 72 dpi, in pixels per metre
        PutLe32(h, 2835);
        PutLe32(h, 0);  // no palette
        PutLe32(h, 0);
        // An appending output needs the headers before any row, so WriteRows calls this ahead of
        // its first band.
        if (m_bottomUp)
            out.WriteAt(0, h);
        else
            out.Write(h);
    }

    const bool m_bottomUp;
    const std::uint64_t m_stride;
    std::uint8_t m_pixels[256][12];
    std::string m_band;
};

}  // namespace

// Both encoders copy the palette's colours while they are built, but keep a reference to out,
// which must therefore outlive the writer.
PackedPictureWriter::PackedPictureWriter(OutputFile& out, PictureFormat format, int width,
                                         int height, const Palette& palette) {
    if (format == PictureFormat::Bmp)
        m_encoder = std::make_unique<BmpEncoder>(out, width, height, palette);
    else
        m_encoder = std::make_unique<PngEncoder>(out, width, height, palette);
}

// Defined here because the unique_ptr needs the complete Encoder to delete it, and the header only
// declares that type.
PackedPictureWriter::~PackedPictureWriter() = default;

void PackedPictureWriter::WriteRows(const std::uint8_t* packed, std::size_t stride, int count) {
    m_encoder->WriteRows(packed, stride, count);
}

void PackedPictureWriter::Finish() {
    m_encoder->Finish();
}

}  // namespace tiles
