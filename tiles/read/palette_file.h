// Palette files of the common paint and pixel-art programs: reading four colours from one
// (write/palette_file.h writes them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tiles/color.h"

namespace tiles {

// The colours a palette file gives, and what the caller should warn about.
struct PaletteFileContents {
    Palette colors{};
    std::vector<Color> all;             // every colour in the file's order, for several palettes
    std::vector<std::string> warnings;  // e.g. "holds 16 colours; the first four are used"
    // N when the file is a GIMP palette of 4·N colours (N above 1) named as several palettes are
    // exported, "Palette k Color #j" four at a time in order; else 0.
    int namedPalettes = 0;
};

// Reads the palette in bytes: a GIMP .gpl, a JASC (Paint Shop Pro) .pal, an Adobe colour table
// .act or a .hex (one RRGGBB a line). The format is recognised by the content (GIMP and JASC by
// their first line, .hex by lines of six hex digits, .act by its size of 768 or 772 bytes),
// never the name. The first four colours are used in the file's order; more give a warning.
// Throws LoadError (Corrupt) naming name when the bytes are no palette or hold fewer than four
// colours.
PaletteFileContents ParsePaletteFile(std::span<const std::uint8_t> bytes, const std::string& name);

// Every colour of a palette file in the formats above, in the file's order (the whole list of
// a display's colours, say), with each GIMP entry's name beside it (empty for other formats and
// unnamed entries).
struct PaletteFileColours {
    std::vector<Color> colours;
    std::vector<std::string> names;  // one a colour
};

// Throws LoadError (Corrupt) naming name when the bytes are no palette or hold no colour.
PaletteFileColours ParsePaletteColours(std::span<const std::uint8_t> bytes,
                                       const std::string& name);
// Throws FileError when the file cannot be read, LoadError as above.
PaletteFileColours ReadPaletteColours(const std::string& path);

// Reads the palette file at path. Throws FileError when it cannot be read, LoadError as above.
PaletteFileContents ReadPaletteFile(const std::string& path);

}  // namespace tiles
