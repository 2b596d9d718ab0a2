// Palette files of the common paint and pixel-art programs: writing the palette in use as one
// (read/palette_file.h reads them).
#pragma once

#include <optional>
#include <string>

#include "tiles/color.h"

namespace tiles {

// GIMP .gpl, JASC (Paint Shop Pro) .pal, Adobe colour table .act, and .hex (one RRGGBB a line).
enum class PaletteFormat { Gpl, Jasc, Act, Hex };

// The format a file name asks for by its extension (.gpl, .pal, .act, .hex, any case).
std::optional<PaletteFormat> PaletteFormatForPath(const std::string& path);

// The file's bytes for the four colours; name is the palette's name where the format keeps one.
// An .act is the 772-byte form whose count says 4, so that it reads back without a warning.
std::string FormatPaletteFile(const Palette& colors, PaletteFormat format, const std::string& name);

}  // namespace tiles
