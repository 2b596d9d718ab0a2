// The picture formats the programs read, in one table. Recognition reads it; so do the error
// for a file that is none of them, the help, the Load Image filter, and, filled in at build time
// by res/format_lists.cpp, the desktop entry's MimeType, the shell completions and the manual
// pages. A new format is a row here, its decoder in read/ and its case in read/open_picture.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tiles {

// One per row of the table, for the reader to pick the opener by.
enum class InputFormatId { Bmp, Jpeg, Png, Gif, Tga, Pnm };

// How a format's pixels are read: a few rows at a time as they decode, or the whole file first.
enum class Reading {
    Rows,   // the layouts named by InputFormat::rowLayouts; the others whole
    Whole,  // every picture of the format
};

// The first bytes of a file that every signature is judged on (fewer for a shorter file).
inline constexpr std::size_t kSignatureBytes = 16;

struct InputFormat {
    InputFormatId id;
    std::string_view name;  // as messages, the help and the manual pages name it: "PNG"
    // As the desktop entry lists them, the first the format's own.
    std::span<const std::string_view> mimeTypes;
    // Lower case without the dot, as the Load Image filter and the completions offer them.
    std::span<const std::string_view> extensions;
    // True when the first bytes start like this format. No two signatures accept the same
    // start. TGA has none of its own: its test only passes what could be a TGA header (colour
    // map type 0 or 1, a non-zero image type), which no other signature passes, and the reader
    // then judges the whole header.
    bool (*signature)(std::span<const std::uint8_t> start);
    Reading reading;
    // For Reading::Rows, the layouts read as rows, as the help words them: "non-interlaced".
    std::string_view rowLayouts;
};

// The table, in the order the help and the manual pages list the formats.
std::span<const InputFormat> InputFormats();

// The format whose signature the start of a file passes, or nullptr.
const InputFormat* FormatBySignature(std::span<const std::uint8_t> start);

// The names joined in table order, the last two by "or": "BMP, JPEG, PNG, GIF, TGA or PNM";
// sorted, "BMP, GIF, JPEG, PNG, PNM or TGA".
std::string PictureFormatNames(bool sorted = false);

// The MIME types in table order, each followed by ";", as a desktop entry's MimeType takes them.
std::string PictureMimeTypes();

// The extensions in table order as "*.bmp", joined by separator: the Load Image filter's list.
std::string PicturePatterns(std::string_view separator);

// The extensions for a shell's "*.(a|b)" glob: every one in lower case, then in upper case.
std::string PictureExtensionAlternatives();

// A document's template with the lists above in place of its placeholders, for the files made
// at build time: "@PICTURE_FORMATS@" (PictureFormatNames()), "@PICTURE_MIME_TYPES@" and
// "@PICTURE_EXTENSIONS@" (PictureExtensionAlternatives()). Any other "@PICTURE_" is left as it is.
std::string FillPictureLists(std::string text);

}  // namespace tiles
