/*
 * Holds one table of the picture formats that can be read and derives from it both the recognition
 * of a file by its first bytes and the lists of names, MIME types and extensions shown elsewhere.
 * A signature test gets the start of a file and must cope with one shorter than it needs. The list
 * builders walk the table in order, so a row added there reaches each of them, and the last
 * function puts three of the lists into a template text.
 */
#include "tiles/picture_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace tiles {

namespace {

using Start = std::span<const std::uint8_t>;

// The size test comes first because std::equal reads as many bytes from start as magic has. The
// cast matters where char is signed: 0x89 would otherwise be negative and never equal the byte.
bool StartsWith(Start start, std::string_view magic) {
    return start.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), start.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool IsBmp(Start start) {
    return StartsWith(start, "BM");
}

bool IsJpeg(Start start) {
    return StartsWith(start, "\xff\xd8\xff");
}

bool IsPng(Start start) {
    return StartsWith(start, "\x89PNG\r\n\x1a\n");
}

bool IsGif(Start start) {
    return StartsWith(start, "GIF87a") || StartsWith(start, "GIF89a");
}

// Colour map type 0 or 1 and an image type; the second byte of every other signature is a
// letter, a digit or 0xD8.
bool MayBeTga(Start start) {
    // This looks at two header bytes rather than a magic number, so a match is only a possibility:
    // any data beginning 00 00 02 passes.
    return start.size() >= 3 && start[1] <= 1 && start[2] != 0;
}

// "P1" to "P6" and white space: every Netpbm picture but PAM. The text and 1-bit variants are
// recognised so that they are refused as unsupported rather than as no picture at all.
bool IsPnm(Start start) {
    // strchr also finds the terminating zero of its string, so without the test for 0 a "P6"
    // followed by a zero byte would pass.
    return start.size() >= 3 && start[0] == 'P' && start[1] >= '1' && start[1] <= '6' &&
           start[2] != 0 && std::strchr(" \t\r\n", start[2]) != nullptr;
}

constexpr std::string_view kBmpTypes[] = {"image/bmp"};
constexpr std::string_view kBmpExtensions[] = {"bmp"};
constexpr std::string_view kJpegTypes[] = {"image/jpeg"};
constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr std::string_view kPngTypes[] = {"image/png"};
constexpr std::string_view kPngExtensions[] = {"png"};
constexpr std::string_view kGifTypes[] = {"image/gif"};
constexpr std::string_view kGifExtensions[] = {"gif"};
constexpr std::string_view kTgaTypes[] = {"image/x-tga"};
constexpr std::string_view kTgaExtensions[] = {"tga"};
// Binary PGM and PPM are read, PBM and the text variants are not; the names and the types are
// the same for both, so all three are offered.
constexpr std::string_view kPnmTypes[] = {"image/x-portable-anymap", "image/x-portable-graymap",
                                          "image/x-portable-pixmap"};
constexpr std::string_view kPnmExtensions[] = {"pnm", "pgm", "ppm"};

// The order of the rows is the order in which signatures are tried and, unless sorting is asked
// for, in which names are listed. The lists of types and extensions are separate constants with
// static storage, so rows may refer to them for the whole run.
constexpr InputFormat kFormats[] = {
    {InputFormatId::Bmp, "BMP", kBmpTypes, kBmpExtensions, IsBmp, Reading::Rows,
     "uncompressed 24- and 32-bit"},
    {InputFormatId::Jpeg, "JPEG", kJpegTypes, kJpegExtensions, IsJpeg, Reading::Rows, "baseline"},
    {InputFormatId::Png, "PNG", kPngTypes, kPngExtensions, IsPng, Reading::Rows, "non-interlaced"},
    {InputFormatId::Gif, "GIF", kGifTypes, kGifExtensions, IsGif, Reading::Whole, ""},
    {InputFormatId::Tga, "TGA", kTgaTypes, kTgaExtensions, MayBeTga, Reading::Whole, ""},
    {InputFormatId::Pnm, "PNM", kPnmTypes, kPnmExtensions, IsPnm, Reading::Whole, ""},
};

}  // namespace

std::span<const InputFormat> InputFormats() {
    return kFormats;
}

// The first matching row wins. The pointer leads into the static table, so the caller must not
// free it; null means that no signature matched.
const InputFormat* FormatBySignature(std::span<const std::uint8_t> start) {
    for (const InputFormat& format : kFormats)
        if (format.signature(start)) return &format;
    return nullptr;
}

std::string PictureFormatNames(bool sorted) {
    std::vector<std::string_view> names;
    for (const InputFormat& format : kFormats) names.push_back(format.name);
    if (sorted) std::sort(names.begin(), names.end());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "or" and the others with commas: "BMP, JPEG, PNG, GIF, TGA
        // or PNM" in table order.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::string PictureMimeTypes() {
    std::string text;
    // Each type is followed by a semicolon, the last one included, unlike the other lists, which
    // put separators only between items.
    for (const InputFormat& format : kFormats)
        for (std::string_view type : format.mimeTypes) (text += type) += ';';
    return text;
}

std::string PicturePatterns(std::string_view separator) {
    std::string text;
    for (const InputFormat& format : kFormats) {
        for (std::string_view extension : format.extensions) {
            // Testing the text rather than an index keeps the separator right across both loops,
            // giving "*.bmp", separator, "*.jpg" and so on.
            if (!text.empty()) text += separator;
            (text += "*.") += extension;
        }
    }
    return text;
}

std::string PictureExtensionAlternatives() {
    // Both strings grow in step and are joined at the end, giving
    // "bmp|jpg|...|ppm|BMP|JPG|...|PPM". Mixed case such as "Bmp" is not among the alternatives.
    std::string lower, upper;
    for (const InputFormat& format : kFormats) {
        for (std::string_view extension : format.extensions) {
            if (!lower.empty()) {
                lower += '|';
                upper += '|';
            }
            lower += extension;
            for (char c : extension)
                upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return lower + '|' + upper;
}

std::string FillPictureLists(std::string text) {
    const std::pair<std::string_view, std::string> lists[] = {
        {"@PICTURE_FORMATS@", PictureFormatNames()},
        {"@PICTURE_MIME_TYPES@", PictureMimeTypes()},
        {"@PICTURE_EXTENSIONS@", PictureExtensionAlternatives()},
    };
    for (const auto& [placeholder, list] : lists) {
        // The search resumes behind the inserted list, so inserted text is not scanned again for
        // the same placeholder. Repeated placeholders are each replaced, and a text without them
        // comes back unchanged.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + list.size())) {
            text.replace(at, placeholder.size(), list);
        }
    }
    return text;
}

}  // namespace tiles
