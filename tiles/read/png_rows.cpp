// PNG through libspng, a row at a time from a stream, to 8-bit RGBA with the transparency of
// tRNS and no gamma or colour management applied: a pixel keeps the colour it was stored with.
//
// libspng sees only the chunks that decoding needs. Its chunk limits fail the whole decode,
// and a picture must not be refused for its metadata: so text, profiles and every other
// ancillary chunk are passed over unread (a damaged CRC there harms nothing, and a compressed
// text bomb costs nothing), while the critical chunks keep every check.
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "tiles/kernels/row_kernels.h"
#include "tiles/read/decoders.h"
#include "tiles/read/png_fast_rows.h"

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
    // Gives `prefix` first, then the chunk whose header was already taken from the input, then
    // the chunks after it.
    ChunkFilter(PictureInput& input, std::vector<std::uint8_t> prefix, const std::uint8_t* header)
        : m_input(input), m_prefix(std::move(prefix)) {
        std::memcpy(m_header, header, kChunkHeaderBytes);
        std::memcpy(m_chunk, header + 4, 4);
        m_headerLeft = kChunkHeaderBytes;
        m_length = BigEndian32(header);
        m_left = m_length + kCrcBytes;
    }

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
    // The data length of the chunk whose header libspng read last, while none of its data has
    // been read.
    std::optional<std::uint32_t> UnreadData() const {
        if (m_headerLeft != 0 || m_left != m_length + kCrcBytes) return std::nullopt;
        return static_cast<std::uint32_t>(m_length);
    }
    // The first bytes given to libspng, up to kHeadBytes; empty when there were more.
    const std::vector<std::uint8_t>& Head() const { return m_head; }

  private:
    int Fill(std::uint8_t* dst, std::size_t length) {
        const std::uint8_t* start = dst;
        try {
            while (length > 0) {
                if (m_prefixAt < m_prefix.size()) {
                    const std::size_t n = std::min(length, m_prefix.size() - m_prefixAt);
                    std::memcpy(dst, m_prefix.data() + m_prefixAt, n);
                    m_prefixAt += n;
                    dst += n;
                    length -= n;
                } else if (m_headerLeft > 0) {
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
            Record(start, dst);
            return 0;
        } catch (const LoadError& e) {
            m_inputError = e;
            return SPNG_IO_ERROR;
        }
    }

    // Keeps the first bytes given, which hold the head of the picture (signature, IHDR, PLTE,
    // tRNS and the first IDAT's header: a little over 1 KiB at most).
    void Record(const std::uint8_t* from, const std::uint8_t* to) {
        if (m_headFull) return;
        if (m_head.size() + static_cast<std::size_t>(to - from) > kHeadBytes) {
            m_headFull = true;
            m_head.clear();
            return;
        }
        m_head.insert(m_head.end(), from, to);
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
                m_length = length;
                return true;
            }
            const std::uint64_t skip = length + kCrcBytes;
            if (m_input.Skip(skip) != skip) return false;
        }
    }

    static constexpr std::size_t kHeadBytes = 4096;

    PictureInput& m_input;
    std::vector<std::uint8_t> m_prefix;  // given before the input's bytes
    std::size_t m_prefixAt = 0;
    std::vector<std::uint8_t> m_head;
    bool m_headFull = false;
    std::uint64_t m_left = kSignatureBytes;  // bytes of the current chunk still to hand over
    std::uint64_t m_length = 0;              // the current chunk's data length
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
        CheckMemoryBudget(DecoderBytes(), Name(), limits);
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

    // 8-bit RGB without a transparent colour.
    bool Opaque() const override { return m_rgb; }
    std::uint64_t DecoderBytes() const override {
        return std::uint64_t(Width()) * 8 * 3 + m_rowBytes;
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
            throw LoadError(LoadError::Cause::OutOfMemory, Name(),
                            "the machine could not give the memory to decode it");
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
            throw LoadError(LoadError::Cause::OutOfMemory, name,
                            "the machine could not give the memory to decode it");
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

// The chunks after the image data, judged by libspng as the libspng reader has them judged:
// libspng is given the head of the picture again (`head`, from the signature to the first
// IDAT's header) as a 1 × 1 picture with its one row, then the input from the chunk whose
// header was taken already on, up to IEND.
void ReadPngTail(PictureInput& input, std::vector<std::uint8_t> head, const std::uint8_t* header,
                 const spng_ihdr& ihdr) {
    // IHDR right after the signature: the size at 16 and 20, the CRC of type and data at 29.
    head.resize(head.size() - kChunkHeaderBytes);
    for (std::size_t at : {16, 20}) {
        head[at] = head[at + 1] = head[at + 2] = 0;
        head[at + 3] = 1;
    }
    auto put32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(&head[29], static_cast<std::uint32_t>(crc32(0, &head[12], 17)));
    const std::size_t samples = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA   ? 4
                                : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                                : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                     : 1;
    // The row (filter None and one pixel of zeros, palette entry 0) as a zlib stream of one
    // stored block: header, block header, length and its complement, the row, Adler-32.
    const auto rowBytes = static_cast<std::uint8_t>(1 + samples);
    std::uint8_t data[20] = {0x78, 0x01, 0x01, rowBytes, 0, static_cast<std::uint8_t>(~rowBytes),
                             0xFF};
    const std::size_t size = 7 + rowBytes + 4;
    put32(&data[7 + rowBytes], static_cast<std::uint32_t>(adler32(1, &data[7], rowBytes)));
    const std::size_t idat = head.size();
    head.resize(idat + kChunkHeaderBytes + size + kCrcBytes);
    put32(&head[idat], static_cast<std::uint32_t>(size));
    std::memcpy(&head[idat + 4], "IDAT", 4);
    std::memcpy(&head[idat + 8], data, size);
    put32(&head[idat + 8 + size],
          static_cast<std::uint32_t>(crc32(0, &head[idat + 4], static_cast<uInt>(4 + size))));

    ChunkFilter filter(input, std::move(head), header);
    SpngContext ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) throw std::bad_alloc();
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_stream(ctx.get(), ChunkFilter::Read, &filter);
    std::uint8_t pixel[8];
    int rc = spng_decode_image(ctx.get(), pixel, sizeof pixel, SPNG_FMT_PNG, 0);
    if (rc == 0) rc = spng_decode_chunks(ctx.get());
    if (rc != 0) PngSource::FailPng(rc, filter, input.Name());
}

// The head of a picture that our own row reader takes (see png_fast_rows.h), read by libspng
// with every check it makes, and the memory checked as PngSource checks it. nullopt, with
// nothing of the image data read, where libspng stands elsewhere than at the first IDAT's
// data or tRNS gives a colour that no 8-bit sample matches: PngSource reads those.
std::optional<PngStart> ReadPngStart(spng_ctx* ctx, const ChunkFilter& filter,
                                     const spng_ihdr& ihdr, const std::string& name,
                                     const Limits& limits) {
    const auto check = [&](int rc) {
        if (rc != 0) PngSource::FailPng(rc, filter, name);
    };
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    const bool rgb = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    const std::uint64_t scanlines = std::uint64_t{ihdr.width} * 8 * 3;
    if (!indexed && !rgb)
        CheckMemoryBudget(scanlines + std::uint64_t{ihdr.width} * 4, name, limits);

    PngStart start;
    start.width = ihdr.width;
    start.height = ihdr.height;
    start.colorType = static_cast<PngColorType>(ihdr.color_type);
    spng_plte plte{};
    if (indexed) check(spng_get_plte(ctx, &plte));
    spng_trns trns{};
    const int trnsRc = spng_get_trns(ctx, &trns);
    if (trnsRc != SPNG_ECHUNKAVAIL) check(trnsRc);
    const bool hasTrns = trnsRc == 0;
    if (indexed) {
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const std::uint32_t alpha =
                hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 0xFF;
            start.palette.push_back(std::uint32_t{plte.entries[i].red} |
                                    (std::uint32_t{plte.entries[i].green} << 8) |
                                    (std::uint32_t{plte.entries[i].blue} << 16) | (alpha << 24));
        }
        CheckMemoryBudget(scanlines + ihdr.width, name, limits);
    }
    if (rgb)
        CheckMemoryBudget(scanlines + std::uint64_t{ihdr.width} * (hasTrns ? 4 : 3), name, limits);

    if (hasTrns && !indexed) {
        const std::uint16_t key[3] = {trns.red, trns.green, trns.blue};
        if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
            if (trns.gray > 0xFF) return std::nullopt;
            start.key[0] = static_cast<std::uint8_t>(trns.gray);
        } else if (rgb) {
            for (int i = 0; i < 3; ++i) {
                if (key[i] > 0xFF) return std::nullopt;
                start.key[i] = static_cast<std::uint8_t>(key[i]);
            }
        } else {
            return std::nullopt;
        }
        start.hasKey = true;
    }
    const std::optional<std::uint32_t> data = filter.UnreadData();
    if (!data || std::strcmp(filter.Chunk(), "IDAT") != 0 || filter.Head().empty()) {
        return std::nullopt;
    }
    start.firstIdatLength = *data;
    start.readTail = [head = filter.Head(), ihdr](PictureInput& input, const std::uint8_t* header) {
        ReadPngTail(input, head, header, ihdr);
    };
    return start;
}

}  // namespace

std::unique_ptr<PictureSource> OpenPng(std::unique_ptr<PictureInput> input, const Limits& limits,
                                       PngReader reader) {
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
    // A small picture is done before loading ISA-L would have paid for itself.
    constexpr std::uint64_t kOwnReaderFrom = std::uint64_t{1} << 18;
    const bool large = std::uint64_t{ihdr.width} * ihdr.height >= kOwnReaderFrom;
    if ((reader == PngReader::Own || (reader == PngReader::Fastest && large)) &&
        FastPngRowsTake(ihdr.bit_depth, ihdr.color_type, ihdr.interlace_method)) {
        if (std::optional<PngStart> start =
                ReadPngStart(ctx.get(), *filter, ihdr, input->Name(), limits)) {
            return OpenFastPngRows(std::move(input), std::move(*start));
        }
    }
    return std::make_unique<PngSource>(std::move(input), std::move(filter), std::move(ctx), ihdr,
                                       limits);
}

}  // namespace tiles::detail
