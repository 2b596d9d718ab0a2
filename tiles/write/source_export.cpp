#include "tiles/write/source_export.h"

#include <algorithm>
#include <cctype>

namespace tiles {

namespace {

constexpr std::size_t kBytesPerRow = 16;
constexpr char kHex[] = "0123456789ABCDEF";

std::string Describe(const Grid& grid) {
    return std::to_string(grid.xTiles) + " x " + std::to_string(grid.yTiles) +
           " tiles of 16 x 16 pixels, 2 bits a pixel, 64 bytes a tile, " +
           (grid.order == RasterOrder::XThenY ? "rows of tiles first (x-then-y)"
                                              : "columns of tiles first (y-then-x)");
}

// Rows of kBytesPerRow bytes: indent, then each byte as prefix + two hex digits + after, the
// last of a row without after in the assembler (no trailing comma) and with it in C.
void AppendRows(std::string& out, std::span<const std::uint8_t> data, const char* lead,
                const char* prefix, const char* between, bool trailing) {
    for (std::size_t row = 0; row < data.size(); row += kBytesPerRow) {
        out += lead;
        const std::size_t end = std::min(data.size(), row + kBytesPerRow);
        for (std::size_t i = row; i < end; ++i) {
            out += prefix;
            out += kHex[data[i] >> 4];
            out += kHex[data[i] & 15];
            if (i + 1 < end || trailing) out += between;
        }
        if (trailing && !out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
}

}  // namespace

bool IsSymbol(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) && c < 0x80) && c != '_') return false;
    return true;
}

std::string SymbolFromPath(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (const std::size_t dot = name.find('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80))
            c = '_';
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
    return name;
}

std::string FormatCArray(std::span<const std::uint8_t> data, const std::string& symbol,
                         const Grid& grid) {
    std::string out =
        "/* " + symbol + ": " + Describe(grid) + " */\n#include <stdint.h>\n\nenum { " + symbol +
        "_tiles_x = " + std::to_string(grid.xTiles) + ", " + symbol +
        "_tiles_y = " + std::to_string(grid.yTiles) + " };\n\nconst uint8_t " + symbol + "[] = {\n";
    out.reserve(out.size() + data.size() * 6 + data.size() / kBytesPerRow * 5 + 8);
    AppendRows(out, data, "    ", "0x", ", ", true);
    out += "};\n";
    return out;
}

std::string FormatAsm(std::span<const std::uint8_t> data, const std::string& symbol,
                      const Grid& grid, AsmDialect dialect) {
    std::string out = "; " + symbol + ": " + Describe(grid) + "\n" + symbol + ":\n";
    out.reserve(out.size() + data.size() * 4 + data.size() / kBytesPerRow * 10);
    AppendRows(out, data, dialect == AsmDialect::Db ? "    db " : "    .byte ", "$", ",", false);
    return out;
}

}  // namespace tiles
