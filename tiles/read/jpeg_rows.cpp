// JPEG through the libjpeg API, read from a stream a few scanlines at a time into RGBA.
// Baseline pictures are decoded as their rows are read; a progressive one is gathered whole
// in libjpeg's coefficient buffer (within the working-memory cap) before its first row.
//
// libjpeg reports errors by calling error_exit, which must not return; we leave through
// longjmp. That is only sound while no C++ object with a destructor lives between setjmp and
// the libjpeg call that fails, so the functions that call setjmp (StartDecoding, DecodeRows)
// keep all such objects in their callers, and the callbacks finish their C++ work before they
// jump.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
// After jpeglib.h, whose version and arithmetic-coding settings choose its messages.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiles/read/decoders.h"

namespace tiles::detail {

namespace {

// A progressive file with more scans than this is refused: the count of scans is not bounded
// by the format, each one costs a pass over the whole coefficient buffer, and real encoders
// write about ten.
constexpr int kMaxScans = 100;
constexpr const char* kTooManyScans = "too many progressive scans (over 100)";

// Working memory libjpeg may take per pixel of the picture (the coefficient buffer of a
// four-component progressive file needs 8), before it gives up rather than allocate more.
constexpr long kWorkBytesPerPixel = 16;
constexpr long kWorkBytesExtra = 64L << 20;

// Bytes asked of the input at a time.
constexpr std::size_t kInputChunk = 64 * 1024;

// libjpeg hands callbacks a pointer to `mgr`, which is why it comes first.
struct ErrorState {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    LoadError::Cause cause;
    char message[JMSG_LENGTH_MAX];
};

// The same for `pub` in the source manager.
struct StreamSource {
    jpeg_source_mgr pub;
    PictureInput* input;
    std::optional<LoadError>* inputError;
};

ErrorState& StateOf(j_common_ptr cinfo) {
    return *reinterpret_cast<ErrorState*>(cinfo->err);
}

[[noreturn]] void Abort(j_common_ptr cinfo, LoadError::Cause cause) {
    ErrorState& state = StateOf(cinfo);
    state.cause = cause;
    (*cinfo->err->format_message)(cinfo, state.message);
    std::longjmp(state.jump, 1);
}

[[noreturn]] void AbortWithText(j_common_ptr cinfo, LoadError::Cause cause, const char* text) {
    ErrorState& state = StateOf(cinfo);
    state.cause = cause;
    std::snprintf(state.message, sizeof state.message, "%s", text);
    std::longjmp(state.jump, 1);
}

LoadError::Cause CauseOf(int code) {
    switch (code) {
        case JERR_BAD_PRECISION:  // 12- and 16-bit samples
        case JERR_ARITH_NOTIMPL:
        case JERR_NOT_COMPILED:
            return LoadError::Cause::Unsupported;
        case JERR_INPUT_EMPTY:
        case JERR_INPUT_EOF:
            return LoadError::Cause::Truncated;
        case JERR_NO_BACKING_STORE:
        case JERR_OUT_OF_MEMORY:
            return LoadError::Cause::OverMemoryBudget;
        default:
            return LoadError::Cause::Corrupt;
    }
}

void OnError(j_common_ptr cinfo) {
    const LoadError::Cause cause = CauseOf(cinfo->err->msg_code);
    if (cause == LoadError::Cause::OverMemoryBudget) {
        // libjpeg's own words ("Backing store not supported") would not help the user.
        AbortWithText(cinfo, cause, "decoding it needs more memory than the budget allows");
    }
    Abort(cinfo, cause);
}

// Warnings are ignored, except those that mean the picture is not whole or its data is damaged:
// libjpeg would go on with grey filler, garbled stripes or a muddled progression, and such a
// file must not load as if it were sound (as a PNG with a bad checksum does not).
void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
            Abort(cinfo, LoadError::Cause::Truncated);
        case JWRN_HIT_MARKER:
            // A marker inside the scan data: the end of the file gives JWRN_JPEG_EOF first, so
            // this is a damaged segment in a file that goes on.
            AbortWithText(cinfo, LoadError::Cause::Corrupt,
                          "a data segment ends before the picture is complete");
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            Abort(cinfo, LoadError::Cause::Corrupt);
        default:
            return;
    }
}

void OnProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        AbortWithText(cinfo, LoadError::Cause::Corrupt, kTooManyScans);
    }
}

StreamSource& SourceOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<StreamSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    StreamSource& src = SourceOf(cinfo);
    Bytes piece;
    bool failed = false;
    try {
        piece = src.input->Next(kInputChunk);
    } catch (const LoadError& e) {
        *src.inputError = e;
        failed = true;
    }
    if (failed)
        AbortWithText(reinterpret_cast<j_common_ptr>(cinfo), LoadError::Cause::Unreadable, "");
    if (piece.empty()) {
        // The stream ended early: libjpeg's own way is a warning and a fake end marker; the
        // warning stops the decode (OnMessage).
        static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src.pub.next_input_byte = kEnd;
        src.pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src.pub.next_input_byte = piece.data();
    src.pub.bytes_in_buffer = piece.size();
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    StreamSource& src = SourceOf(cinfo);
    auto n = static_cast<std::uint64_t>(count);
    if (n <= src.pub.bytes_in_buffer) {
        src.pub.next_input_byte += n;
        src.pub.bytes_in_buffer -= n;
        return;
    }
    n -= src.pub.bytes_in_buffer;
    src.pub.bytes_in_buffer = 0;
    std::uint64_t skipped = 0;
    bool failed = false;
    try {
        skipped = src.input->Skip(n);
    } catch (const LoadError& e) {
        *src.inputError = e;
        failed = true;
    }
    if (failed)
        AbortWithText(reinterpret_cast<j_common_ptr>(cinfo), LoadError::Cause::Unreadable, "");
    // Where the input ended, the next fill reports it.
    (void)skipped;
}

void TermSource(j_decompress_ptr) {}

// Everything with a lifetime that spans libjpeg calls; it outlives every longjmp.
struct Decoder {
    explicit Decoder(std::unique_ptr<PictureInput> in) : input(std::move(in)) {
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = OnError;
        errors.mgr.emit_message = OnMessage;
        progress.progress_monitor = OnProgress;
        source.pub.init_source = InitSource;
        source.pub.fill_input_buffer = FillInputBuffer;
        source.pub.skip_input_data = SkipInputData;
        source.pub.resync_to_restart = jpeg_resync_to_restart;
        source.pub.term_source = TermSource;
        source.input = input.get();
        source.inputError = &inputError;
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct that jpeg_create_decompress never reached: its memory manager is null.
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }

    std::unique_ptr<PictureInput> input;
    jpeg_decompress_struct cinfo{};
    ErrorState errors{};
    jpeg_progress_mgr progress{};
    StreamSource source{};
    std::optional<LoadError> inputError;
    bool multipleScans = false;  // progressive, or baseline with a scan per component
    bool cmyk = false;
    bool inverted = false;
    std::vector<JSAMPLE> cmykRows;  // CMYK pictures: rows before conversion
    std::vector<JSAMPROW> rowPointers;
};

// In two steps: with headerOnly, reads the header, leaving the size in d.cinfo.image_width and
// image_height for the caller to check; then, without, starts decompression (which reads every
// scan of a progressive picture). Returns false after a libjpeg error, described in d.errors.
bool StartDecoding(Decoder& d, const Limits& limits, bool headerOnly) {
    if (setjmp(d.errors.jump) != 0) return false;
    if (headerOnly) {
        jpeg_create_decompress(&d.cinfo);
        d.cinfo.progress = &d.progress;
        d.cinfo.src = &d.source.pub;
        const std::uint64_t pixelBudget = std::min<std::uint64_t>(
            limits.maxPixels, (LONG_MAX - kWorkBytesExtra) / kWorkBytesPerPixel);
        // Within the pixel limit's cap, a progressive picture's coefficients are what it
        // decodes whole, so the memory budget bounds them too: libjpeg counts everything it
        // has allocated against this before it sets them up. (0 would mean no limit.)
        d.cinfo.mem->max_memory_to_use = static_cast<long>(std::max<std::uint64_t>(
            1, std::min<std::uint64_t>(pixelBudget * kWorkBytesPerPixel + kWorkBytesExtra,
                                       limits.memoryBudget)));
        jpeg_read_header(&d.cinfo, TRUE);
        d.multipleScans = jpeg_has_multiple_scans(&d.cinfo);
        return true;
    }
    d.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.inverted = d.cmyk && d.cinfo.saw_Adobe_marker;
    // No colour management: CMYK is converted by the plain formula in ToRgba, and an ICC
    // profile is ignored.
    d.cinfo.out_color_space = d.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

Rgba FromCmyk(const JSAMPLE* p, bool inverted) {
    const int c = p[0], m = p[1], y = p[2], k = p[3];
    if (inverted) {
        // Adobe writes CMYK inverted: 255 means no ink.
        return MakeRgba(c * k / 255, m * k / 255, y * k / 255);
    }
    return MakeRgba(255 - std::min(255, c + k), 255 - std::min(255, m + k),
                    255 - std::min(255, y + k));
}

// Decodes count scanlines into out, then on the last one reads on to the end marker, so that
// a file cut after its last scanline still fails. Returns false after a libjpeg error.
bool DecodeRows(Decoder& d, int count, Rgba* out) {
    if (setjmp(d.errors.jump) != 0) return false;
    const std::size_t width = d.cinfo.output_width;
    int done = 0;
    while (done < count) {
        const int want = std::min<int>(count - done, static_cast<int>(d.rowPointers.size()));
        for (int i = 0; i < want; ++i) {
            d.rowPointers[static_cast<std::size_t>(i)] =
                d.cmyk
                    ? d.cmykRows.data() + static_cast<std::size_t>(i) * width * 4
                    : reinterpret_cast<JSAMPROW>(out + static_cast<std::size_t>(done + i) * width);
        }
        const auto got = static_cast<int>(
            jpeg_read_scanlines(&d.cinfo, d.rowPointers.data(), static_cast<JDIMENSION>(want)));
        if (got == 0) {
            AbortWithText(reinterpret_cast<j_common_ptr>(&d.cinfo), LoadError::Cause::Truncated,
                          "the data ends before the last scanline");
        }
        if (d.cmyk) {
            for (int i = 0; i < got; ++i) {
                const JSAMPLE* p = d.cmykRows.data() + static_cast<std::size_t>(i) * width * 4;
                Rgba* row = out + static_cast<std::size_t>(done + i) * width;
                for (std::size_t x = 0; x < width; ++x, p += 4) row[x] = FromCmyk(p, d.inverted);
            }
        }
        done += got;
    }
    if (d.cinfo.output_scanline == d.cinfo.output_height) jpeg_finish_decompress(&d.cinfo);
    return true;
}

[[noreturn]] void Fail(const Decoder& d) {
    if (d.inputError) throw *d.inputError;
    throw LoadError(d.errors.cause, d.input->Name(), d.errors.message);
}

// Counts the scans of a file that can be read again, walking its markers from the start and
// stopping once the count passes `most`; a file that ends or goes wrong stops the walk too,
// for libjpeg to report. A progressive picture of many scans is refused by this count before
// libjpeg spends a pass over the whole picture on each of them.
int CountScans(PictureInput& input, int most) {
    std::vector<std::uint8_t> buffer(kInputChunk);
    std::uint64_t bufferStart = 0;
    std::size_t bufferBytes = 0;
    // The byte at `at`, or -1 past the end.
    auto byteAt = [&](std::uint64_t at) -> int {
        if (at < bufferStart || at >= bufferStart + bufferBytes) {
            bufferStart = at;
            bufferBytes = input.ReadAt(at, buffer.data(), buffer.size());
            if (bufferBytes == 0) return -1;
        }
        return buffer[static_cast<std::size_t>(at - bufferStart)];
    };
    int scans = 0;
    std::uint64_t at = 2;  // after SOI
    while (scans <= most) {
        if (byteAt(at) != 0xFF) return scans;
        int marker = byteAt(++at);
        while (marker == 0xFF) marker = byteAt(++at);  // fill bytes
        ++at;
        if (marker < 0 || marker == 0xD9) return scans;                      // the end, or EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        const int high = byteAt(at), low = byteAt(at + 1);
        if (high < 0 || low < 0) return scans;
        at += static_cast<std::uint64_t>((high << 8) | low);
        if (marker != 0xDA) continue;
        ++scans;
        // Entropy-coded data runs to the next marker other than a restart; a data byte 0xFF
        // is always followed by 0x00.
        for (;;) {
            const int b = byteAt(at);
            if (b < 0) return scans;
            if (b != 0xFF) {
                ++at;
                continue;
            }
            const int next = byteAt(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
            } else {
                break;
            }
        }
    }
    return scans;
}

class JpegSource final : public PictureSource {
  public:
    explicit JpegSource(std::unique_ptr<Decoder> d)
        : PictureSource(d->input->Name(), static_cast<int>(d->cinfo.output_width),
                        static_cast<int>(d->cinfo.output_height), !d->multipleScans),
          m_d(std::move(d)) {
        const auto batch = static_cast<std::size_t>(std::max(1, m_d->cinfo.rec_outbuf_height));
        m_d->rowPointers.resize(batch);
        if (m_d->cmyk) m_d->cmykRows.resize(batch * static_cast<std::size_t>(Width()) * 4);
    }

    void ReadRows(int count, Rgba* out) override {
        TakeRows(count);
        if (count > 0 && !DecodeRows(*m_d, count, out)) Fail(*m_d);
    }

    bool Opaque() const override { return true; }

  private:
    std::unique_ptr<Decoder> m_d;
};

}  // namespace

std::unique_ptr<PictureSource> OpenJpeg(std::unique_ptr<PictureInput> input, const Limits& limits) {
    auto d = std::make_unique<Decoder>(std::move(input));
    if (!StartDecoding(*d, limits, true)) Fail(*d);
    CheckDeclaredSize(d->cinfo.image_width, d->cinfo.image_height, *d->input, limits);
    if (d->multipleScans && d->input->Seekable() && CountScans(*d->input, kMaxScans) > kMaxScans) {
        throw LoadError(LoadError::Cause::Corrupt, d->input->Name(), kTooManyScans);
    }
    if (!StartDecoding(*d, limits, false)) Fail(*d);
    return std::make_unique<JpegSource>(std::move(d));
}

}  // namespace tiles::detail
