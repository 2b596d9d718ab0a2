// JPEG through the libjpeg API, read scanline by scanline into 8-bit RGB.
//
// libjpeg reports errors by calling error_exit, which must not return; we leave through
// longjmp. That is only sound while no C++ object with a destructor lives between setjmp and
// the libjpeg call that fails, so RunLibjpeg keeps all such objects in its caller.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <vector>

#include "tiles/decoders.h"

namespace tiles::detail {

namespace {

// A progressive file with more scans than this is refused: the count of scans is not bounded
// by the format, and each one costs a pass over the whole coefficient buffer.
constexpr int kMaxScans = 1000;

// Working memory libjpeg may take per pixel of the picture (the coefficient buffer of a
// four-component progressive file needs 8), before it gives up rather than allocate more.
constexpr long kWorkBytesPerPixel = 16;
constexpr long kWorkBytesExtra = 64L << 20;

// libjpeg hands callbacks a pointer to `mgr`, which is why it comes first.
struct ErrorState {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    LoadError::Cause cause;
    char message[JMSG_LENGTH_MAX];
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
            return LoadError::Cause::TooLarge;
        default:
            return LoadError::Cause::Corrupt;
    }
}

[[noreturn]] void AbortWithText(j_common_ptr cinfo, LoadError::Cause cause, const char* text);

void OnError(j_common_ptr cinfo) {
    const LoadError::Cause cause = CauseOf(cinfo->err->msg_code);
    if (cause == LoadError::Cause::TooLarge) {
        // libjpeg's own words ("Backing store not supported") would not help the user.
        AbortWithText(cinfo, cause, "decoding it needs more memory than the pixel limit allows");
    }
    Abort(cinfo, cause);
}

// Warnings are ignored, except the one that says the data ran out: libjpeg would go on with
// grey filler, and a cut-off file must not load as if it were whole.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        Abort(cinfo, LoadError::Cause::Truncated);
    }
}

[[noreturn]] void AbortWithText(j_common_ptr cinfo, LoadError::Cause cause, const char* text) {
    ErrorState& state = StateOf(cinfo);
    state.cause = cause;
    std::snprintf(state.message, sizeof state.message, "%s", text);
    std::longjmp(state.jump, 1);
}

void OnProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        AbortWithText(cinfo, LoadError::Cause::Corrupt, "too many progressive scans");
    }
}

// Everything with a lifetime that spans libjpeg calls; it outlives every longjmp.
struct Decoder {
    Decoder() {
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = OnError;
        errors.mgr.emit_message = OnMessage;
        progress.progress_monitor = OnProgress;
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct that jpeg_create_decompress never reached: its memory manager is null.
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }

    jpeg_decompress_struct cinfo{};
    ErrorState errors{};
    jpeg_progress_mgr progress{};
    std::vector<COLORREF> pixels;
    std::vector<JSAMPLE> row;
    int width = 0;
    int height = 0;
};

COLORREF FromCmyk(const JSAMPLE* p, bool inverted) {
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (inverted) {
        // Adobe writes CMYK inverted: 255 means no ink.
        return RGB(c * k / 255, m * k / 255, y * k / 255);
    }
    return RGB(255 - std::min(255, c + k), 255 - std::min(255, m + k), 255 - std::min(255, y + k));
}

// Runs libjpeg over the bytes into d.pixels. Returns false after a libjpeg error, described in
// d.errors; throws LoadError for a size over the limit and bad_alloc when memory runs out.
// Holds no local with a destructor: see the top of this file.
bool RunLibjpeg(Decoder& d, Bytes bytes, const std::string& name, const Limits& limits) {
    if (setjmp(d.errors.jump) != 0) return false;

    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;
    const std::uint64_t pixelBudget = std::min<std::uint64_t>(
        limits.maxPixels, (LONG_MAX - kWorkBytesExtra) / kWorkBytesPerPixel);
    d.cinfo.mem->max_memory_to_use =
        static_cast<long>(pixelBudget) * kWorkBytesPerPixel + kWorkBytesExtra;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);

    CheckPictureSize(d.cinfo.image_width, d.cinfo.image_height, name, limits);

    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && d.cinfo.saw_Adobe_marker;
    // No colour management: CMYK is converted by the plain formula below, and an ICC profile
    // is ignored.
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);

    d.width = static_cast<int>(d.cinfo.output_width);
    d.height = static_cast<int>(d.cinfo.output_height);
    const auto components = static_cast<std::size_t>(d.cinfo.output_components);
    d.pixels.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    d.row.resize(static_cast<std::size_t>(d.width) * components);

    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        COLORREF* out = d.pixels.data() + static_cast<std::size_t>(d.cinfo.output_scanline) *
                                              static_cast<std::size_t>(d.width);
        JSAMPROW rowPointer = d.row.data();
        if (jpeg_read_scanlines(&d.cinfo, &rowPointer, 1) != 1) {
            AbortWithText(reinterpret_cast<j_common_ptr>(&d.cinfo), LoadError::Cause::Truncated,
                          "the data ends before the last scanline");
        }
        const JSAMPLE* p = d.row.data();
        for (int x = 0; x < d.width; ++x, p += components) {
            out[x] = cmyk ? FromCmyk(p, inverted) : RGB(p[0], p[1], p[2]);
        }
    }
    // Reads on to the end marker, so that a file cut after its last scanline still fails.
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

CImage DecodeJpeg(Bytes bytes, const std::string& name, const Limits& limits) {
    Decoder d;
    if (!RunLibjpeg(d, bytes, name, limits)) {
        throw LoadError(d.errors.cause, name, d.errors.message);
    }
    CImage image;
    image.Attach(d.width, d.height, 24, std::move(d.pixels));
    return image;
}

}  // namespace tiles::detail
