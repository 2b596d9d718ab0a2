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
    std::string out;
    auto triple = [](Color c) {
        return std::to_string(RedOf(c)) + " " + std::to_string(GreenOf(c)) + " " +
               std::to_string(BlueOf(c));
    };
    switch (format) {
        case PaletteFormat::Gpl:
            out = "GIMP Palette\nName: " + name + "\nColumns: 4\n#\n";
            for (int k = 0; k < 4; ++k)
                out += triple(colors[k]) + "\tColor #" + std::to_string(k + 1) + "\n";
            break;
        case PaletteFormat::Jasc:
            out = "JASC-PAL\r\n0100\r\n4\r\n";
            for (Color c : colors) out += triple(c) + "\r\n";
            break;
        case PaletteFormat::Act:
            out.assign(kActSizeCounted, '\0');
            for (int k = 0; k < 4; ++k) {
                out[3 * k] = static_cast<char>(RedOf(colors[k]));
                out[3 * k + 1] = static_cast<char>(GreenOf(colors[k]));
                out[3 * k + 2] = static_cast<char>(BlueOf(colors[k]));
            }
            out[769] = 4;                  // count, big-endian
            out[770] = out[771] = '\xFF';  // no transparent entry
            break;
        case PaletteFormat::Hex:
            for (Color c : colors) {
                static const char digits[] = "0123456789abcdef";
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
