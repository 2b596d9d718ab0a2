// Palette files of the common paint and pixel-art programs: reading four colours from one, and
// writing the palette in use as one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tiles/color.h"

namespace tiles {

// GIMP .gpl, JASC (Paint Shop Pro) .pal, Adobe colour table .act, and .hex (one RRGGBB a line).
enum class PaletteFormat { Gpl, Jasc, Act, Hex };

// The colours a palette file gives, and what the caller should warn about.
struct PaletteFileContents {
    Palette colors{};
    std::vector<std::string> warnings;  // e.g. "holds 16 colours; the first four are used"
};

// Reads the palette in bytes. The format is recognised by the content (GIMP and JASC by their
// first line, .hex by lines of six hex digits, .act by its size of 768 or 772 bytes), never the
// name. The first four colours are used in the file's order; more give a warning. Throws
// LoadError (Corrupt) naming name when the bytes are no palette or hold fewer than four colours.
PaletteFileContents ParsePaletteFile(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads the palette file at path. Throws FileError when it cannot be read, LoadError as above.
PaletteFileContents ReadPaletteFile(const std::string& path);

// The format a file name asks for by its extension (.gpl, .pal, .act, .hex, any case).
std::optional<PaletteFormat> PaletteFormatForPath(const std::string& path);

// The file's bytes for the four colours; name is the palette's name where the format keeps one.
// An .act is the 772-byte form whose count says 4, so that it reads back without a warning.
std::string FormatPaletteFile(const Palette& colors, PaletteFormat format, const std::string& name);

}  // namespace tiles
