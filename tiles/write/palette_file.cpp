/*
 * Picks a palette format from a file name's extension and builds the complete contents of such a
 * file in memory, leaving the writing to the caller. The two formatting functions share one body:
 * the one for a single palette hands its colours on as a span, and the span form also takes
 * several palettes laid end to end, four colours apiece.
 */
#include "tiles/write/palette_file.h"

#include <algorithm>
#include <cctype>

namespace tiles {

namespace {

// 256 RGB triples, then a big-endian count and a transparent index: the form readers take
// without a warning.
constexpr std::size_t kActSizeCounted = 772;

}  // namespace

std::optional<PaletteFormat> PaletteFormatForPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot with a slash after it belongs to a folder, so "v1.2/colors" has no extension;
    // "a.b.GPL" is judged by its last dot and gives Gpl.
    if (dot == path.npos || path.find('/', dot) != path.npos) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "gpl") return PaletteFormat::Gpl;
    if (ext == "pal") return PaletteFormat::Jasc;
    if (ext == "act") return PaletteFormat::Act;
    if (ext == "hex") return PaletteFormat::Hex;
    return std::nullopt;
}

std::string FormatPaletteFile(const Palette& colors, PaletteFormat format,
                              const std::string& name) {
    return FormatPaletteFile(std::span<const Color>(colors), format, name);
}

std::string FormatPaletteFile(std::span<const Color> colors, PaletteFormat format,
                              const std::string& name) {
    std::string out;
    auto triple = [](Color c) {
        return std::to_string(RedOf(c)) + " " + std::to_string(GreenOf(c)) + " " +
               std::to_string(BlueOf(c));
    };
    const std::size_t count = colors.size();
    switch (format) {
        case PaletteFormat::Gpl:
            // With 8 colours, k = 5 is labelled "Palette 2 Color #2"; with 4 or fewer the palette
            // part is left out.
            out = "GIMP Palette\nName: " + name + "\nColumns: 4\n#\n";
            // Several palettes name each colour by its palette too.
            for (std::size_t k = 0; k < count; ++k)
                out += triple(colors[k]) + "\t" +
                       (count > 4 ? "Palette " + std::to_string(k / 4 + 1) + " " : "") + "Color #" +
                       std::to_string(k % 4 + 1) + "\n";
            break;
        case PaletteFormat::Jasc:
            out = "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n";
            for (Color c : colors) out += triple(c) + "\r\n";
            break;
        case PaletteFormat::Act:
            // 256 entries at most: the caller gives no more.
            out.assign(kActSizeCounted, '\0');
            // Entries past the last colour keep the zeros of the assign, which is black. The bound
            // of 256 keeps a longer span from running into the count at byte 768.
            for (std::size_t k = 0; k < count && k < 256; ++k) {
                out[3 * k] = static_cast<char>(RedOf(colors[k]));
                out[3 * k + 1] = static_cast<char>(GreenOf(colors[k]));
                out[3 * k + 2] = static_cast<char>(BlueOf(colors[k]));
            }
            // For 4 colours the two bytes are 0 and 4; for a full table of 256 they are 1 and 0.
            out[768] = static_cast<char>(std::min<std::size_t>(count, 256) >> 8);  // big-endian
            out[769] = static_cast<char>(std::min<std::size_t>(count, 256) & 0xFF);
            out[770] = out[771] = '\xFF';  // no transparent entry
            break;
        case PaletteFormat::Hex:
            for (Color c : colors) {
                static const char digits[] = "0123456789abcdef";
                // A component must lie in 0 to 255, since its upper four bits index the digits:
                // 200 gives "c8".
                for (int v : {RedOf(c), GreenOf(c), BlueOf(c)}) {
                    out += digits[v >> 4];
                    out += digits[v & 15];
                }
                out += '\n';
            }
            break;
    }
    return out;
}

}  // namespace tiles
