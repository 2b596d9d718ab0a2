// PNG through libspng, a row at a time from a stream, to 8-bit RGBA with the transparency of
// tRNS and no gamma or colour management applied: a pixel keeps the colour it was stored with.
//
// libspng sees only the chunks that decoding needs. Its chunk limits fail the whole decode,
// and a picture must not be refused for its metadata: so text, profiles and every other
// ancillary chunk are passed over unread (a damaged CRC there harms nothing, and a compressed
// text bomb costs nothing), while the critical chunks keep every check.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "tiles/read/decoders.h"
#include "tiles/convert/row_kernels.h"

namespace tiles::detail {

namespace {

// Largest side that the PNG format allows.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8;  // length and type
constexpr std::size_t kCrcBytes = 4;

using SpngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The chunks that reach libspng: the picture's header, palette, transparency, data and end.
// Any other chunk whose name starts with a capital is critical and unknown to us: it reaches
// libspng too, which refuses it.
bool Passes(const std::uint8_t* type) {
    for (const char* name : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}) {
        if (std::memcmp(type, name, 4) == 0) return true;
    }
    return (type[0] & 0x20) == 0;
}

// libspng's read callback over the input: the signature, then the chunks that Passes allows,
// each whole with its CRC; the others are skipped (seeked over in a file).
class ChunkFilter {
  public:
    explicit ChunkFilter(PictureInput& input) : m_input(input) {}

    static int Read(spng_ctx*, void* user, void* dst, std::size_t length) {
        return static_cast<ChunkFilter*>(user)->Fill(static_cast<std::uint8_t*>(dst), length);
    }

    // The chunk whose bytes libspng read last, e.g. "IDAT"; empty before the first.
    const char* Chunk() const { return m_chunk; }
    // True when the input ended inside that chunk (or the signature) rather than after it.
    bool EndedInside() const { return m_endedInside; }
    // A failure to read the input, kept for after libspng returns (it is C and cannot pass an
    // exception on).
    const std::optional<LoadError>& InputError() const { return m_inputError; }

  private:
    int Fill(std::uint8_t* dst, std::size_t length) {
        try {
            while (length > 0) {
                if (m_headerLeft > 0) {
                    const std::size_t n = std::min(length, m_headerLeft);
                    std::memcpy(dst, m_header + (kChunkHeaderBytes - m_headerLeft), n);
                    m_headerLeft -= n;
                    dst += n;
                    length -= n;
                } else if (m_left > 0) {
                    const std::size_t want =
                        static_cast<std::size_t>(std::min<std::uint64_t>(length, m_left));
                    const std::size_t n = m_input.Read(dst, want);
                    if (n == 0) {
                        m_endedInside = true;
                        return SPNG_IO_EOF;
                    }
                    m_left -= n;
                    dst += n;
                    length -= n;
                } else if (!NextChunk()) {
                    return SPNG_IO_EOF;
                }
            }
            return 0;
        } catch (const LoadError& e) {
            m_inputError = e;
            return SPNG_IO_ERROR;
        }
    }

    // Reads chunk headers up to the next chunk that passes; false where the input ends.
    bool NextChunk() {
        for (;;) {
            if (m_input.Read(m_header, kChunkHeaderBytes) != kChunkHeaderBytes) return false;
            const std::uint64_t length = BigEndian32(m_header);
            const std::uint8_t* type = m_header + 4;
            if (Passes(type)) {
                std::memcpy(m_chunk, type, 4);
                m_headerLeft = kChunkHeaderBytes;
                m_left = length + kCrcBytes;
                return true;
            }
            const std::uint64_t skip = length + kCrcBytes;
            if (m_input.Skip(skip) != skip) return false;
        }
    }

    PictureInput& m_input;
    std::uint64_t m_left = kSignatureBytes;  // bytes of the current chunk still to hand over
    std::uint8_t m_header[kChunkHeaderBytes] = {};
    std::size_t m_headerLeft = 0;  // bytes of m_header still to hand over
    char m_chunk[5] = {};
    bool m_endedInside = false;
    std::optional<LoadError> m_inputError;
};

class PngSource final : public PictureSource {
  public:
    PngSource(std::unique_ptr<PictureInput> input, std::unique_ptr<ChunkFilter> filter,
              SpngContext ctx, const spng_ihdr& ihdr, const Limits& limits)
        : PictureSource(input->Name(), static_cast<int>(ihdr.width), static_cast<int>(ihdr.height),
                        ihdr.interlace_method == SPNG_INTERLACE_NONE),
          m_input(std::move(input)),
          m_filter(std::move(filter)),
          m_ctx(std::move(ctx)),
          m_indexed(ihdr.color_type == SPNG_COLOR_TYPE_INDEXED),
          m_bitDepth(ihdr.bit_depth) {
        // Palette pictures are decoded to their indexes, so that an index beyond the palette
        // is seen (libspng would show it black). Streamed 8-bit RGB without a transparent
        // colour is decoded as it is stored and widened here, which is quicker than libspng's
        // own widening; everything else straight to RGBA.
        m_rgb = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && ihdr.bit_depth == 8 && Streams() &&
                !HasTransparentColour();
        m_format = m_indexed ? SPNG_FMT_PNG : m_rgb ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
        m_flags = m_indexed || m_rgb ? 0 : SPNG_DECODE_TRNS;
        if (m_indexed) ReadPalette();

        std::size_t imageBytes = 0;
        Check(spng_decoded_image_size(m_ctx.get(), m_format, &imageBytes));
        m_rowBytes = imageBytes / static_cast<std::size_t>(Height());
        // libspng keeps a few scanlines of up to 8 bytes a pixel: a header must not make them
        // huge either.
        CheckMemoryBudget(std::uint64_t{ihdr.width} * 8 * 3 + m_rowBytes, Name(), limits);
        if (Streams()) {
            Check(spng_decode_image(m_ctx.get(), nullptr, 0, m_format,
                                    m_flags | SPNG_DECODE_PROGRESSIVE));
            if (m_indexed || m_rgb) m_rows.resize(m_rowBytes);
        } else {
            // Interlaced: each row is filled over several passes, so the whole picture is
            // decoded before its first row can be given.
            CheckMemoryBudget(imageBytes, Name(), limits);
        }
    }

    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        const std::size_t width = static_cast<std::size_t>(Width());
        if (!Streams()) {
            DecodeWhole();
            for (int i = 0; i < count; ++i) {
                const std::size_t y = static_cast<std::size_t>(first + i);
                Rgba* target = out + static_cast<std::size_t>(i) * width;
                if (m_indexed) {
                    Expand(m_rows.data() + y * m_rowBytes, target);
                } else {
                    std::memcpy(target, m_whole.data() + y * width, width * sizeof(Rgba));
                }
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            Rgba* target = out + static_cast<std::size_t>(i) * width;
            auto* bytes =
                m_indexed || m_rgb ? m_rows.data() : reinterpret_cast<std::uint8_t*>(target);
            const int rc = spng_decode_row(m_ctx.get(), bytes, m_rowBytes);
            if (rc != 0 && rc != SPNG_EOI) Fail(rc);
            const bool last = RowsLeft() == 0 && i == count - 1;
            if (rc == SPNG_EOI && !last) {
                throw LoadError(LoadError::Cause::Corrupt, Name(), "the rows end early");
            }
            if (m_indexed) Expand(bytes, target);
            if (m_rgb) ExpandRgbRow(bytes, width, target);
            if (last) Finish();
        }
    }

  private:
    bool HasTransparentColour() const {
        spng_trns trns{};
        const int rc = spng_get_trns(m_ctx.get(), &trns);
        if (rc != 0 && rc != SPNG_ECHUNKAVAIL) Fail(rc);
        return rc == 0;
    }

    void ReadPalette() {
        spng_plte plte{};
        Check(spng_get_plte(m_ctx.get(), &plte));
        spng_trns trns{};
        const int rc = spng_get_trns(m_ctx.get(), &trns);
        if (rc != 0 && rc != SPNG_ECHUNKAVAIL) Fail(rc);
        m_palette.resize(plte.n_entries);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const std::uint32_t alpha =
                rc == 0 && i < trns.n_type3_entries ? trns.type3_alpha[i] : 0xFF;
            m_palette[i] = std::uint32_t{plte.entries[i].red} |
                           (std::uint32_t{plte.entries[i].green} << 8) |
                           (std::uint32_t{plte.entries[i].blue} << 16) | (alpha << 24);
        }
    }

    // Row of palette indexes at the picture's bit depth to colours.
    void Expand(const std::uint8_t* indexes, Rgba* out) const {
        const std::size_t width = static_cast<std::size_t>(Width());
        const std::size_t entries = m_palette.size();
        auto put = [&](std::size_t x, unsigned index) {
            if (index >= entries) {
                throw LoadError(LoadError::Cause::Corrupt, Name(),
                                "pixel uses palette entry " + std::to_string(index) + " of " +
                                    std::to_string(entries));
            }
            out[x] = m_palette[index];
        };
        if (m_bitDepth == 8) {
            for (std::size_t x = 0; x < width; ++x) put(x, indexes[x]);
            return;
        }
        const unsigned bits = m_bitDepth;
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = x * bits;
            put(x, (indexes[bit / 8] >> (8 - bits - bit % 8)) & mask);
        }
    }

    std::vector<Rgba> ReadRest() override {
        if (Streams() || m_indexed || RowsLeft() != Height()) return PictureSource::ReadRest();
        DecodeWhole();
        TakeRows(Height());
        return std::move(m_whole);
    }

    // Interlaced: the whole picture, as indexes for a palette picture, else as RGBA.
    void DecodeWhole() {
        if (m_decoded) return;
        void* target = nullptr;
        std::size_t bytes = m_rowBytes * static_cast<std::size_t>(Height());
        try {
            if (m_indexed) {
                m_rows.resize(bytes);
                target = m_rows.data();
            } else {
                m_whole.resize(bytes / sizeof(Rgba));
                target = m_whole.data();
            }
        } catch (const std::bad_alloc&) {
            // Within the memory budget, but more than the machine has.
            throw LoadError(LoadError::Cause::TooLarge, Name(), "not enough memory to decode it");
        }
        Check(spng_decode_image(m_ctx.get(), target, bytes, m_format, m_flags));
        Finish();
        m_decoded = true;
    }

    // Reads on to IEND, so that a damaged or cut-off tail is refused like a damaged head.
    void Finish() { Check(spng_decode_chunks(m_ctx.get())); }

    void Check(int rc) const {
        if (rc != 0) Fail(rc);
    }

    [[noreturn]] void Fail(int rc) const { FailPng(rc, *m_filter, Name()); }

  public:
    [[noreturn]] static void FailPng(int rc, const ChunkFilter& filter, const std::string& name) {
        if (filter.InputError()) throw *filter.InputError();
        if (rc == SPNG_EMEM) {
            throw LoadError(LoadError::Cause::TooLarge, name, "not enough memory to decode it");
        }
        const std::string chunk = filter.Chunk();
        // The input ran out before the stream did.
        if (rc == SPNG_EOF || rc == SPNG_IO_EOF) {
            throw LoadError(LoadError::Cause::Truncated, name,
                            chunk.empty() ? "the file ends inside its signature"
                            : filter.EndedInside()
                                ? "the file ends inside the " + chunk + " chunk"
                                : "the file ends after the " + chunk + " chunk, before IEND");
        }
        throw LoadError(LoadError::Cause::Corrupt, name,
                        (chunk.empty() ? std::string() : chunk + " chunk: ") + spng_strerror(rc));
    }

  private:
    std::unique_ptr<PictureInput> m_input;
    std::unique_ptr<ChunkFilter> m_filter;
    SpngContext m_ctx;
    bool m_indexed;
    bool m_rgb = false;  // streamed as three bytes a pixel and widened here
    unsigned m_bitDepth;
    spng_format m_format = SPNG_FMT_RGBA8;
    int m_flags = 0;
    std::size_t m_rowBytes = 0;
    // Streamed: one row of indexes or of RGB bytes. Interlaced: the whole picture's indexes.
    std::vector<std::uint8_t> m_rows;
    std::vector<Rgba> m_whole;  // interlaced RGBA
    bool m_decoded = false;
};

}  // namespace

std::unique_ptr<PictureSource> OpenPng(std::unique_ptr<PictureInput> input, const Limits& limits) {
    // The size from IHDR, which always comes right after the signature, is judged before
    // libspng reads anything.
    const Bytes head = input->Peek(kSignatureBytes + kChunkHeaderBytes + 8);
    if (head.size() == 24 && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
        CheckDeclaredSize(BigEndian32(head.data() + 16), BigEndian32(head.data() + 20), *input,
                          limits);
    }

    SpngContext ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) throw std::bad_alloc();
    auto filter = std::make_unique<ChunkFilter>(*input);
    // A damaged checksum in a critical chunk means the picture is damaged: refuse it rather
    // than guess which parts are sound (the zlib Adler-32 is checked too). A damaged tRNS is
    // dropped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    const auto maxSide = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(limits.maxPixels == 0 ? 1 : limits.maxPixels, kMaxPngSide));
    spng_set_image_limits(ctx.get(), maxSide, maxSide);
    spng_set_png_stream(ctx.get(), ChunkFilter::Read, filter.get());

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0)
        PngSource::FailPng(rc, *filter, input->Name());
    CheckDeclaredSize(ihdr.width, ihdr.height, *input, limits);
    return std::make_unique<PngSource>(std::move(input), std::move(filter), std::move(ctx), ihdr,
                                       limits);
}

}  // namespace tiles::detail
