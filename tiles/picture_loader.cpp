/*
 * Turns the bytes of a picture into a CImage, picking the decoder from the content. LoadPicture
 * reads the file under a size cap and restates file errors as LoadError, then passes the bytes to
 * DecodePicture, where Recognise chooses the format and one decoder does the rest.
 * CheckPictureSize is the size test in detail, which turns a bad or excessive size into the
 * matching LoadError.
 */
#include "tiles/picture_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "tiles/decoders.h"
#include "tiles/file_io.h"

namespace tiles {

namespace detail {

// The order of the two tests matters: FitsLimit also returns false for a side of zero or less, so
// without the first test such a header would be reported as TooLarge instead of Corrupt.
void CheckPictureSize(std::int64_t width, std::int64_t height, const std::string& name,
                      const Limits& limits) {
    if (width <= 0 || height <= 0) {
        throw LoadError(LoadError::Cause::Corrupt, name,
                        "the header gives a size of " + std::to_string(width) + " \u00d7 " +
                            std::to_string(height) + " pixels");
    }
    if (!FitsLimit(width, height, limits)) {
        throw LoadError(LoadError::Cause::TooLarge, name, DescribeOverLimit(width, height, limits));
    }
}

}  // namespace detail

namespace {

enum class Format { Png, Jpeg, Bmp, Gif, Pnm, Tga, Unknown };

// The cast is needed because char may be signed: '\x89' would then be negative and never equal the
// byte 137. The length test comes first so that short input is not read past its end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

Format Recognise(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return Format::Png;
    if (StartsWith(bytes, "\xff\xd8\xff")) return Format::Jpeg;
    if (StartsWith(bytes, "BM")) return Format::Bmp;
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return Format::Gif;
    // strchr also finds the string's terminating zero, so a zero third byte needs its own test.
    // "P6\n" passes, "P7\n" does not.
    if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' &&
        std::strchr(" \t\r\n", bytes[2]) != nullptr && bytes[2] != 0) {
        return Format::Pnm;
    }
    // TGA has no signature, so it comes last and only for a header that makes sense.
    if (detail::LooksLikeTga(bytes)) return Format::Tga;
    return Format::Unknown;
}

// No picture within the limit needs more than this many bytes: 8 bytes per pixel covers the
// widest uncompressed layout we read, and the margin covers headers, palettes and metadata.
std::uint64_t MaxFileBytes(const Limits& limits) {
    // With the default limit of 2^28 pixels this gives 2^31 + 2^26 = 2214592512 bytes. The
    // comparison divides instead of multiplying, so a huge limit saturates rather than wraps.
    constexpr std::uint64_t kMargin = std::uint64_t{64} << 20;
    return limits.maxPixels > (UINT64_MAX - kMargin) / 8 ? UINT64_MAX
                                                         : limits.maxPixels * 8 + kMargin;
}

}  // namespace

CImage LoadPicture(const std::string& path, const Limits& limits) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path, MaxFileBytes(limits));
    } catch (const FileError& e) {
        std::string detail = e.sysErrno != 0 ? std::strerror(e.sysErrno) : e.what();
        switch (e.cause) {
            case FileError::Cause::NotFound:
                throw LoadError(LoadError::Cause::Missing, path, detail);
            case FileError::Cause::DiskFull:
                // EFBIG arrives under the DiskFull cause, so errno has to tell a file that is too
                // large from other failures, which fall through to Unreadable.
                if (e.sysErrno == EFBIG) {
                    throw LoadError(LoadError::Cause::TooLarge, path,
                                    "the file is larger than any picture within the limit of " +
                                        std::to_string(limits.maxPixels) + " pixels");
                }
                [[fallthrough]];
            default:
                throw LoadError(LoadError::Cause::Unreadable, path, detail);
        }
    }
    return DecodePicture(bytes, path, limits);
}

CImage DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                     const Limits& limits) {
    // Only bad_alloc is translated here; a LoadError thrown by a decoder passes through unchanged.
    try {
        switch (Recognise(bytes)) {
            case Format::Png:
                return detail::DecodePng(bytes, name, limits);
            case Format::Jpeg:
                return detail::DecodeJpeg(bytes, name, limits);
            case Format::Bmp:
                return detail::DecodeBmp(bytes, name, limits);
            case Format::Gif:
                return detail::DecodeGif(bytes, name, limits);
            case Format::Pnm:
                return detail::DecodePnm(bytes, name, limits);
            case Format::Tga:
                return detail::DecodeTga(bytes, name, limits);
            case Format::Unknown:
                break;
        }
    } catch (const std::bad_alloc&) {
        // The size passed the limit but the machine could not hold it.
        throw LoadError(LoadError::Cause::TooLarge, name, "not enough memory to decode it");
    }
    // Reached only for Unknown, since the other cases return or throw.
    throw LoadError(LoadError::Cause::UnknownType, name, bytes.empty() ? "the file is empty" : "");
}

}  // namespace tiles
