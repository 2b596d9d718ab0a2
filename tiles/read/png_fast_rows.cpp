// The PNG row reader of our own: the IDAT chunks walked with their CRCs checked, their data
// inflated by ISA-L into a window that keeps deflate's 32 KiB of history, each row unfiltered
// into a row of its own and widened to RGBA as the libspng reader widens it.
//
// Faults are worded as the libspng reader words them: "CHUNK chunk: " and libspng's own text
// for the fault, and the same sentences for a file that ends early.
#include "tiles/read/png_fast_rows.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "tiles/errors.h"
#include "tiles/kernels/row_kernels.h"

#if CORVANE_HAVE_ISAL
#include <dlfcn.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tiles::detail {

bool FastPngRowsTake(std::uint8_t bitDepth, std::uint8_t colorType, std::uint8_t interlace) {
    const bool common =
        colorType == 0 || colorType == 2 || colorType == 3 || colorType == 4 || colorType == 6;
    return HaveFastPngRows() && bitDepth == 8 && interlace == 0 && common;
}

#if !CORVANE_HAVE_ISAL

bool HaveFastPngRows() {
    return false;
}

std::unique_ptr<PictureSource> OpenFastPngRows(std::unique_ptr<PictureInput>, PngStart) {
    return nullptr;
}

#else

namespace {

// ISA-L is loaded when the first picture needs it, not linked in: the dynamic loader's work on
// it cost every run about 0.35 ms, pictures of other formats and small PNGs included.
struct IsaL {
    decltype(&isal_inflate_init) init = nullptr;
    decltype(&isal_inflate) inflate = nullptr;
    decltype(&crc32_gzip_refl) crc = nullptr;
};

const IsaL* LoadIsaL() {
    static const IsaL* const loaded = []() -> const IsaL* {
        void* library = ::dlopen(CORVANE_ISAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static IsaL isal;
        isal.init = reinterpret_cast<decltype(isal.init)>(::dlsym(library, "isal_inflate_init"));
        isal.inflate = reinterpret_cast<decltype(isal.inflate)>(::dlsym(library, "isal_inflate"));
        isal.crc = reinterpret_cast<decltype(isal.crc)>(::dlsym(library, "crc32_gzip_refl"));
        if (!isal.init || !isal.inflate || !isal.crc) return nullptr;
        return &isal;
    }();
    return loaded;
}

}  // namespace

bool HaveFastPngRows() {
    return LoadIsaL() != nullptr;
}

namespace {

constexpr std::size_t kHistory = 32 * 1024;  // deflate's longest look-back
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kCrcBytes = 4;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::size_t kReadBytes = 64 * 1024;  // most IDAT data taken from the input at once

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return LoadIsaL()->crc(crc, bytes, n);
}

unsigned BytesPerPixel(PngColorType type) {
    switch (type) {
        case PngColorType::Grey:
        case PngColorType::Palette:
            return 1;
        case PngColorType::GreyAlpha:
            return 2;
        case PngColorType::Rgb:
            return 3;
        case PngColorType::Rgba:
            return 4;
    }
    return 4;
}

// ---- unfiltering: out = raw + predictor, bytewise modulo 256; prev is the row above
// (zeros above the first row) ----

void UnfilterSub(const std::uint8_t* raw, std::uint8_t* out, std::size_t n, unsigned bpp) {
    std::memcpy(out, raw, std::min<std::size_t>(bpp, n));
    for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + out[i - bpp]);
}

void UnfilterUp(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* out,
                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + prev[i]);
}

void UnfilterAverageScalar(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* out,
                           std::size_t n, unsigned bpp) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? out[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(raw[i] + ((left + prev[i]) >> 1));
    }
}

std::uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void UnfilterPaethScalar(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* out,
                         std::size_t n, unsigned bpp) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0;
        const int c = i >= bpp ? prev[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(raw[i] + PaethPredictor(a, prev[i], c));
    }
}

#if defined(__SSE2__)
// Three- and four-byte pixels a pixel at a time in one register: the predictors of a pixel
// depend on the pixel to its left, so the gain is across the channels.
// Three bytes are moved as two and one in general registers: a three-byte copy through
// memory would stall each pixel on the store before it.
template <unsigned bpp>
__m128i LoadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    if constexpr (bpp == 4) {
        std::memcpy(&v, p, 4);
    } else {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        v = low | (std::uint32_t{p[2]} << 16);
    }
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <unsigned bpp>
void StorePixel(std::uint8_t* p, __m128i v) {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    if constexpr (bpp == 4) {
        std::memcpy(p, &word, 4);
    } else {
        const auto low = static_cast<std::uint16_t>(word);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(word >> 16);
    }
}

template <unsigned bpp>
void UnfilterAverageSse2(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* out,
                         std::size_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += bpp) {
        const __m128i up = LoadPixel<bpp>(prev + i);
        // The floor of the mean: the rounded-up mean less the odd bit.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        left = _mm_add_epi8(LoadPixel<bpp>(raw + i), mean);
        StorePixel<bpp>(out + i, left);
    }
}

template <unsigned bpp>
void UnfilterPaethSse2(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* out,
                       std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and upper left, as 16-bit lanes
    for (std::size_t i = 0; i < n; i += bpp) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<bpp>(prev + i), zero);
        __m128i pa = _mm_sub_epi16(b, c);  // |p − a| = |b − c|
        __m128i pb = _mm_sub_epi16(a, c);  // |p − b| = |a − c|
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
        pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
        pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a where pa is smallest, else b where pb is, else c: the order of the ties.
        const __m128i useA = _mm_cmpeq_epi16(smallest, pa);
        const __m128i useB = _mm_andnot_si128(useA, _mm_cmpeq_epi16(smallest, pb));
        const __m128i useC = _mm_andnot_si128(_mm_or_si128(useA, useB), _mm_set1_epi16(-1));
        const __m128i nearest = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(useA, a), _mm_and_si128(useB, b)), _mm_and_si128(useC, c));
        const __m128i pixel =
            _mm_add_epi8(LoadPixel<bpp>(raw + i), _mm_packus_epi16(nearest, zero));
        StorePixel<bpp>(out + i, pixel);
        a = _mm_unpacklo_epi8(pixel, zero);
        c = b;
    }
}
#endif

// False for a filter type beyond Paeth.
bool Unfilter(std::uint8_t filter, const std::uint8_t* raw, const std::uint8_t* prev,
              std::uint8_t* out, std::size_t n, unsigned bpp) {
    switch (filter) {
        case 0:
            std::memcpy(out, raw, n);
            return true;
        case 1:
            UnfilterSub(raw, out, n, bpp);
            return true;
        case 2:
            UnfilterUp(raw, prev, out, n);
            return true;
        case 3:
#if defined(__SSE2__)
            if (bpp == 3) {
                UnfilterAverageSse2<3>(raw, prev, out, n);
                return true;
            }
            if (bpp == 4) {
                UnfilterAverageSse2<4>(raw, prev, out, n);
                return true;
            }
#endif
            UnfilterAverageScalar(raw, prev, out, n, bpp);
            return true;
        case 4:
#if defined(__SSE2__)
            if (bpp == 3) {
                UnfilterPaethSse2<3>(raw, prev, out, n);
                return true;
            }
            if (bpp == 4) {
                UnfilterPaethSse2<4>(raw, prev, out, n);
                return true;
            }
#endif
            UnfilterPaethScalar(raw, prev, out, n, bpp);
            return true;
        default:
            return false;
    }
}

// ---- widening to RGBA, as the libspng reader gives rows ----

constexpr Rgba Grey(std::uint8_t g, std::uint8_t alpha) {
    return Rgba{g} * 0x010101u | (Rgba{alpha} << 24);
}

class FastPngRows final : public PictureSource {
  public:
    FastPngRows(std::unique_ptr<PictureInput> input, PngStart start)
        : PictureSource(input->Name(), static_cast<int>(start.width),
                        static_cast<int>(start.height), true),
          m_input(std::move(input)),
          m_type(start.colorType),
          m_bpp(BytesPerPixel(start.colorType)),
          m_rowBytes(std::size_t{start.width} * m_bpp),
          m_hasKey(start.hasKey),
          m_readTail(std::move(start.readTail)),
          m_idatLeft(start.firstIdatLength),
          m_crc(Crc(0, reinterpret_cast<const std::uint8_t*>("IDAT"), 4)) {
        std::memcpy(m_key, start.key, sizeof m_key);
        m_palette = std::move(start.palette);
        // Room for two rows beyond the history, and never more than the whole picture's data:
        // a small picture is inflated in one go into a window of its size.
        const std::size_t whole = (m_rowBytes + 1) * start.height;
        m_window.resize(std::min(kHistory + std::max(kHistory, 2 * (m_rowBytes + 1)), whole));
        m_prev.assign(m_rowBytes, 0);
        m_cur.resize(m_rowBytes);
        m_zlib.reset(new inflate_state);  // isal_inflate_init sets what inflating reads
        LoadIsaL()->init(m_zlib.get());
        // The zlib header is read here; ISA-L inflates the deflate data and checks the
        // Adler-32 that follows it.
        m_zlib->crc_flag = ISAL_ZLIB_NO_HDR_VER;
        m_zlib->hist_bits = 0;
        auto headerCheck = std::make_unique<z_stream>();
        if (inflateInit2(headerCheck.get(), -15) != Z_OK) throw std::bad_alloc();
        m_headerCheck.reset(headerCheck.release());
    }

    void ReadRows(int count, Rgba* out) override {
        TakeRows(count);
        const std::size_t width = static_cast<std::size_t>(Width());
        for (int i = 0; i < count; ++i) {
            Have(m_rowBytes + 1);
            const std::uint8_t* row = m_window.data() + m_at;
            if (!Unfilter(row[0], row + 1, m_prev.data(), m_cur.data(), m_rowBytes, m_bpp)) {
                Fail(SPNG_EFILTER);
            }
            m_at += m_rowBytes + 1;
            Widen(m_cur.data(), out + static_cast<std::size_t>(i) * width);
            std::swap(m_cur, m_prev);
        }
        if (RowsLeft() == 0) Finish();
    }

    bool Opaque() const override {
        return (m_type == PngColorType::Rgb || m_type == PngColorType::Grey) && !m_hasKey;
    }
    std::uint64_t DecoderBytes() const override {
        return m_window.size() + m_prev.size() + m_cur.size();
    }

  private:
    // ---- the IDAT data ----

    // Makes sure that `bytes` inflated bytes stand in the window from m_at on. A fault met
    // while inflating ahead is kept until a row needs bytes past it, so that rows before it are
    // judged first, as a reader that inflates a row at a time judges them.
    void Have(std::size_t bytes) {
        while (m_end - m_at < bytes) {
            if (m_fault) throw *m_fault;
            if (m_streamFault) Fail(m_streamFault);
            if (m_streamEnded) Fail(SPNG_EIDAT_TOO_SHORT);
            if (m_end == m_window.size()) Compact();
            try {
                if (!m_headerRead) ReadZlibHeader();
                // ISA-L may hold inflated bytes that did not fit: those come before new input.
                const std::size_t before = m_end;
                if (m_zlib->avail_in > 0 || Pending()) Inflate();
                if (m_end > before || m_streamFault || m_streamEnded) continue;
                if (!Feed()) Fail(SPNG_EIDAT_TOO_SHORT);
            } catch (const LoadError& e) {
                m_fault = e;
            }
        }
    }

    // True while ISA-L holds inflated bytes that it has not written out yet.
    bool Pending() const { return m_zlib->tmp_out_valid > m_zlib->tmp_out_processed; }

    // Inflates into the window after m_end, as far as the input given or the room allows; a
    // fault in the deflate data is kept in m_streamFault.
    void Inflate() {
        CheckFirstBlockHeader();
        if (m_streamFault) return;
        m_zlib->next_out = m_window.data() + m_end;
        m_zlib->avail_out = static_cast<std::uint32_t>(m_window.size() - m_end);
        const int rc = LoadIsaL()->inflate(m_zlib.get());
        m_end = static_cast<std::size_t>(m_zlib->next_out - m_window.data());
        if (rc != ISAL_DECOMP_OK) {
            m_streamFault = SPNG_EIDAT_STREAM;
            m_inflateError = rc;
        }
        if (m_zlib->block_state == ISAL_BLOCK_FINISH) m_streamEnded = true;
    }

    // ISA-L takes a Huffman code that leaves some bit patterns unused, which zlib refuses (the
    // single one-bit distance code aside): the first block's header is read by zlib as well, as
    // the libspng reader reads it, and a header that zlib refuses is a fault before the first
    // row. Only the header is read twice; the data is inflated once, by ISA-L.
    void CheckFirstBlockHeader() {
        if (!m_headerCheck || !m_pieceUnchecked) return;
        m_pieceUnchecked = false;
        std::uint8_t unused;
        m_headerCheck->next_in = m_zlib->next_in;
        m_headerCheck->avail_in = m_zlib->avail_in;
        m_headerCheck->next_out = &unused;
        m_headerCheck->avail_out = 1;
        // Z_TREES returns once a block's header has been read, before any of its data.
        const int rc = ::inflate(m_headerCheck.get(), Z_TREES);
        if (rc == Z_DATA_ERROR) {
            m_streamFault = SPNG_EIDAT_STREAM;
            m_inflateError = ISAL_INVALID_BLOCK;
            m_headerCheck.reset();
        } else if ((m_headerCheck->data_type & 256) != 0 || rc == Z_STREAM_END) {
            m_headerCheck.reset();
        }
    }

    // Moves the bytes not yet unfiltered, and the history that deflate may refer back to, to
    // the start of the window.
    void Compact() {
        const std::size_t from = std::min(m_at, m_end - std::min(m_end, kHistory));
        std::memmove(m_window.data(), m_window.data() + from, m_end - from);
        m_at -= from;
        m_end -= from;
    }

    // The two bytes before the deflate data: deflate, a window of at most 32 KiB, no preset
    // dictionary, and the check bits right.
    void ReadZlibHeader() {
        while (m_headerBytes < 2) {
            if (m_zlib->avail_in == 0 && !Feed()) Fail(SPNG_EIDAT_TOO_SHORT);
            m_header[m_headerBytes++] = *m_zlib->next_in++;
            --m_zlib->avail_in;
        }
        const unsigned cmf = m_header[0], flg = m_header[1];
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) {
            Fail(SPNG_EIDAT_STREAM);
        }
        m_headerRead = true;
    }

    // Gives the inflater the next piece of IDAT data; false where the IDAT chunks end.
    bool Feed() {
        while (m_idatLeft == 0) {
            if (m_idatEnded) return false;
            EndChunk();
            NextChunk();
            if (std::memcmp(m_chunk, "IDAT", 4) != 0) {
                m_idatEnded = true;
                return false;
            }
        }
        const Bytes piece = m_input->Next(std::min<std::size_t>(m_idatLeft, kReadBytes));
        if (piece.empty()) Truncated(true);
        m_crc = Crc(m_crc, piece.data(), piece.size());
        m_idatLeft -= static_cast<std::uint32_t>(piece.size());
        m_zlib->next_in = const_cast<std::uint8_t*>(piece.data());
        m_zlib->avail_in = static_cast<std::uint32_t>(piece.size());
        m_pieceUnchecked = true;
        return true;
    }

    // ---- chunks ----

    // Reads the CRC of the chunk whose data has all been read, and checks it.
    void EndChunk() {
        std::uint8_t stored[kCrcBytes];
        if (m_input->Read(stored, kCrcBytes) != kCrcBytes) Truncated(true);
        if (BigEndian32(stored) != m_crc) Fail(SPNG_ECHUNK_CRC);
    }

    // Reads chunk headers up to the next chunk that the libspng reader would see: the
    // ancillary chunks but tRNS are passed over unread, as it passes over them.
    void NextChunk() {
        for (;;) {
            std::uint8_t header[kChunkHeaderBytes];
            if (m_input->Read(header, kChunkHeaderBytes) != kChunkHeaderBytes) Truncated(false);
            const std::uint32_t length = BigEndian32(header);
            const std::uint8_t* type = header + 4;
            const bool ancillary = (type[0] & 0x20) != 0;
            if (!ancillary || std::memcmp(type, "tRNS", 4) == 0) {
                std::memcpy(m_chunk, type, 4);
                if (length > kMaxChunkLength) Fail(SPNG_ECHUNK_STDLEN);
                m_idatLeft = std::memcmp(type, "IDAT", 4) == 0 ? length : 0;
                std::memcpy(m_chunkHeader, header, kChunkHeaderBytes);
                m_crc = Crc(0, type, 4);
                return;
            }
            const std::uint64_t skip = std::uint64_t{length} + kCrcBytes;
            if (m_input->Skip(skip) != skip) Truncated(false);
        }
    }

    // After the last row: the IDAT chunks to their end and the chunks after them up to IEND,
    // each CRC checked. The deflate data is judged as a reader that inflates no further than
    // its rows judges it: the end of the stream and its Adler-32 where they follow the last
    // row's bytes in the data already taken in, nothing where more data follows the picture.
    void Finish() {
        if (m_fault) throw *m_fault;
        // A copy from too far back right after the last row is never made, so never seen.
        if (m_streamFault && m_end == m_at && !Pending() &&
            m_inflateError != ISAL_INVALID_LOOKBACK) {
            Fail(m_streamFault);
        }
        // The rest of the IDAT data is read for its CRC only.
        m_zlib->avail_in = 0;
        while (Feed()) m_zlib->avail_in = 0;
        m_readTail(*m_input, m_chunkHeader);
    }

    // ---- rows to RGBA ----

    void Widen(const std::uint8_t* row, Rgba* out) const {
        const std::size_t width = static_cast<std::size_t>(Width());
        switch (m_type) {
            case PngColorType::Rgba:
                std::memcpy(out, row, width * sizeof(Rgba));
                return;
            case PngColorType::Rgb:
                if (!m_hasKey) {
                    ExpandRgbRow(row, width, out);
                    return;
                }
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = row + 3 * x;
                    const bool clear = p[0] == m_key[0] && p[1] == m_key[1] && p[2] == m_key[2];
                    out[x] = Rgba{p[0]} | (Rgba{p[1]} << 8) | (Rgba{p[2]} << 16) |
                             (clear ? 0u : 0xFF000000u);
                }
                return;
            case PngColorType::Grey:
                if (!m_hasKey) {
                    for (std::size_t x = 0; x < width; ++x) out[x] = Grey(row[x], 0xFF);
                    return;
                }
                for (std::size_t x = 0; x < width; ++x) {
                    out[x] = Grey(row[x], row[x] == m_key[0] ? 0 : 0xFF);
                }
                return;
            case PngColorType::GreyAlpha:
                for (std::size_t x = 0; x < width; ++x) out[x] = Grey(row[2 * x], row[2 * x + 1]);
                return;
            case PngColorType::Palette: {
                const std::size_t entries = m_palette.size();
                for (std::size_t x = 0; x < width; ++x) {
                    if (row[x] >= entries) {
                        throw LoadError(LoadError::Cause::Corrupt, Name(),
                                        "pixel uses palette entry " + std::to_string(row[x]) +
                                            " of " + std::to_string(entries));
                    }
                    out[x] = m_palette[row[x]];
                }
                return;
            }
        }
    }

    // ---- faults, worded as the libspng reader words them ----

    [[noreturn]] void Fail(int rc) const {
        const std::string chunk = m_chunk;
        throw LoadError(LoadError::Cause::Corrupt, Name(),
                        (chunk.empty() ? std::string() : chunk + " chunk: ") + spng_strerror(rc));
    }

    // The input ended inside the current chunk, or after it where another was due.
    [[noreturn]] void Truncated(bool inside) const {
        const std::string chunk = m_chunk;
        throw LoadError(LoadError::Cause::Truncated, Name(),
                        chunk.empty() ? "the file ends inside its signature"
                        : inside      ? "the file ends inside the " + chunk + " chunk"
                                      : "the file ends after the " + chunk + " chunk, before IEND");
    }

    std::unique_ptr<PictureInput> m_input;
    PngColorType m_type;
    unsigned m_bpp;
    std::size_t m_rowBytes;  // without the filter byte
    bool m_hasKey;
    std::uint8_t m_key[3] = {};

    char m_chunk[5] = {'I', 'D', 'A', 'T', 0};  // the chunk being read, as errors name it
    std::uint8_t m_chunkHeader[kChunkHeaderBytes] = {};
    std::function<void(PictureInput&, const std::uint8_t*)> m_readTail;
    std::uint32_t m_idatLeft;  // data bytes of the current IDAT not yet taken from the input
    std::uint32_t m_crc;       // of the current chunk's type and data so far
    bool m_idatEnded = false;  // a chunk other than IDAT followed the IDAT chunks

    std::unique_ptr<inflate_state> m_zlib;
    std::uint8_t m_header[2] = {};
    int m_headerBytes = 0;
    bool m_headerRead = false;
    bool m_streamEnded = false;
    std::optional<LoadError> m_fault;  // met in the chunks or the input ahead, not yet due
    int m_streamFault = 0;             // libspng's code for a fault in the deflate data, or 0
    int m_inflateError = 0;            // ISA-L's code for that fault
    // zlib reading the first block's header, until it has judged it; then null.
    struct EndInflate {
        void operator()(z_stream* z) const {
            ::inflateEnd(z);
            delete z;
        }
    };
    std::unique_ptr<z_stream, EndInflate> m_headerCheck;
    bool m_pieceUnchecked = false;  // the input given to ISA-L has not been shown to zlib yet

    // Inflated bytes: [m_at, m_end) are not unfiltered yet; up to kHistory bytes before m_end
    // are kept for the inflater's look-back.
    std::vector<std::uint8_t> m_window;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    std::vector<std::uint8_t> m_prev;  // the row above, unfiltered (zeros above the first)
    std::vector<std::uint8_t> m_cur;
};

}  // namespace

std::unique_ptr<PictureSource> OpenFastPngRows(std::unique_ptr<PictureInput> input,
                                               PngStart start) {
    return std::make_unique<FastPngRows>(std::move(input), std::move(start));
}

#endif

}  // namespace tiles::detail
