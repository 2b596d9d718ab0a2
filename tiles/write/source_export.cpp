/*
 * Turns tile bytes, and an optional map of 16-bit entries, into C source, a matching C header or
 * assembler source, returned as a string. Small helpers supply the shared pieces: the description
 * in the opening comment, the include guard, the constants and the rows of hex. A C array with its
 * own header takes its bounds from names that the header defines, so both must be made from the
 * same symbol, grid, size and map. An empty map leaves out the map's text. The formatters paste
 * the symbol in as given; IsSymbol, IsKeyword and SymbolFromPath serve to test or make one
 * beforehand.
 */
#include "tiles/write/source_export.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace tiles {

namespace {

constexpr std::size_t kBytesPerRow = 16;
constexpr char kHex[] = "0123456789ABCDEF";

// With a map the array holds the grid's unique tiles and the map places them.
std::string Describe(const Grid& grid, std::size_t bytes = 0,
                     std::span<const std::uint16_t> map = {}) {
    // A tile is 16 x 16 x 2 bits, or 64 bytes, so 640 bytes are described as 10 unique tiles; the
    // grid's size then describes the map and not the array.
    if (!map.empty())
        return std::to_string(bytes / 64) + " unique tiles of 16 x 16 pixels, 2 bits a pixel, 64 " +
               "bytes a tile, and their map of " + std::to_string(grid.xTiles) + " x " +
               std::to_string(grid.yTiles) + " entries, " +
               (grid.order == RasterOrder::XThenY ? "rows of tiles first (x-then-y)"
                                                  : "columns of tiles first (y-then-x)");
    return std::to_string(grid.xTiles) + " x " + std::to_string(grid.yTiles) +
           " tiles of 16 x 16 pixels, 2 bits a pixel, 64 bytes a tile, " +
           (grid.order == RasterOrder::XThenY ? "rows of tiles first (x-then-y)"
                                              : "columns of tiles first (y-then-x)");
}

// "00" to "FF", two characters a byte value.
constexpr auto kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < 256; ++b) pairs[b] = {kHex[b >> 4], kHex[b & 15]};
    return pairs;
}();

// Rows of kBytesPerRow bytes: lead, then each byte as prefix + two hex digits + between, the
// last of a row without between in the assembler (no trailing comma) and with it, less its
// blanks, in C. The text is sized first and written in place: megabytes of it are usual. A
// full row differs from the next only in its digits, so the rows are copies of one row whose
// digits are then filled in, a byte every prefix + 2 + between characters.
void AppendRows(std::string& out, std::span<const std::uint8_t> data, const char* lead,
                const char* prefix, const char* between, bool trailing) {
    const std::string_view leadText(lead), prefixText(prefix), betweenText(between);
    // Cutting after the last character that is not a blank turns ", " into ",", so no line ends in
    // a space.
    const std::string_view lastText =
        trailing ? betweenText.substr(0, betweenText.find_last_not_of(' ') + 1) : "";
    // The distance from one byte's digits to the next one's: "0x", two digits and ", " make 6.
    const std::size_t stride = prefixText.size() + 2 + betweenText.size();
    const std::size_t fullRows = data.size() / kBytesPerRow;
    const std::size_t tail = data.size() % kBytesPerRow;
    // The last byte has lastText in place of between, and the 1 is the newline. In C a full row is
    // 4 + 16 * 6 - 2 + 1 + 1 = 100 characters. These sums must match what lay writes, as it puts
    // its text down without checking for room.
    const std::size_t rowSize =
        leadText.size() + kBytesPerRow * stride - betweenText.size() + lastText.size() + 1;
    const std::size_t tailSize =
        tail == 0 ? 0 : leadText.size() + tail * stride - betweenText.size() + lastText.size() + 1;
    const std::size_t start = out.size();
    out.resize(start + fullRows * rowSize + tailSize);
    // Taken after the resize, which may move the string's buffer.
    char* const first = out.data() + start;

    // One row with "00" for its digits, or the shorter last row.
    auto lay = [&](char* p, std::size_t bytes) {
        auto put = [&p](std::string_view text) {
            std::memcpy(p, text.data(), text.size());
            p += text.size();
        };
        put(leadText);
        for (std::size_t i = 0; i < bytes; ++i) {
            put(prefixText);
            *p++ = '0';
            *p++ = '0';
            put(i + 1 < bytes ? betweenText : lastText);
        }
        *p = '\n';
    };
    auto fill = [&](char* row, const std::uint8_t* bytes, std::size_t count) {
        // Skips to the first digit; from there on only digits are overwritten, and the prefixes
        // and separators stay as lay left them.
        char* digits = row + leadText.size() + prefixText.size();
        for (std::size_t i = 0; i < count; ++i, digits += stride)
            std::memcpy(digits, kHexPairs[bytes[i]].data(), 2);
    };

    if (fullRows > 0) {
        lay(first, kBytesPerRow);
        // Doubling copies: a few dozen memcpy calls for megabytes of rows.
        const std::size_t total = fullRows * rowSize;
        // For 5 rows, the finished part grows from 1 row to 2, to 4 and then to 5, the last copy
        // being cut to what is missing. A copy is never longer than the finished part, so source
        // and destination do not overlap.
        for (std::size_t done = rowSize; done < total;) {
            const std::size_t n = std::min(done, total - done);
            std::memcpy(first + done, first, n);
            done += n;
        }
        // The digits go in after the copying is over, since the copies rely on the rows being
        // alike.
        for (std::size_t row = 0; row < fullRows; ++row)
            fill(first + row * rowSize, data.data() + row * kBytesPerRow, kBytesPerRow);
    }
    if (tail > 0) {
        char* row = first + fullRows * rowSize;
        // The shorter row is laid out on its own: its closing text comes after its own last byte,
        // where a full row would have a separator.
        lay(row, tail);
        fill(row, data.data() + fullRows * kBytesPerRow, tail);
    }
}

}  // namespace

bool IsKeyword(const std::string& name) {
    static constexpr const char* kKeywords[] = {
        // C, up to C23
        "alignas", "alignof", "auto", "bool", "break", "case", "char", "const", "constexpr",
        "continue", "default", "do", "double", "else", "enum", "extern", "false", "float", "for",
        "goto", "if", "inline", "int", "long", "nullptr", "register", "restrict", "return", "short",
        "signed", "sizeof", "static", "static_assert", "struct", "switch", "thread_local", "true",
        "typedef", "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "while",
        "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128",
        "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
        "_Thread_local",
        // C++ besides
        "and", "and_eq", "asm", "bitand", "bitor", "catch", "char16_t", "char32_t", "char8_t",
        "class", "co_await", "co_return", "co_yield", "compl", "concept", "consteval", "constinit",
        "const_cast", "decltype", "delete", "dynamic_cast", "explicit", "export", "friend",
        "mutable", "namespace", "new", "noexcept", "not", "not_eq", "operator", "or", "or_eq",
        "private", "protected", "public", "reinterpret_cast", "requires", "static_cast", "template",
        "this", "throw", "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor",
        "xor_eq"};
    // The std::string operand makes this a comparison of text, not of pointers. It is
    // case-sensitive, so "Int" is no keyword.
    return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

// Tests the characters only: a keyword such as "int" passes, and IsKeyword has to be asked
// separately.
bool IsSymbol(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    // The limit of 0x80 keeps out letters beyond ASCII that isalnum may accept in some locales.
    for (unsigned char c : name)
        if (!(std::isalnum(c) && c < 0x80) && c != '_') return false;
    return true;
}

// The order of the steps matters: the digit and keyword tests must see the name after it has been
// cut and cleaned. For example, "art/8-bit.tar.png" becomes "_8_bit", and "int.png" becomes
// "int_".
std::string SymbolFromPath(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The cut is at the first dot, so a double extension goes as a whole. A leading dot is kept,
    // or the name would be empty: ".hidden.png" ends up as "_hidden_png".
    if (const std::size_t dot = name.find('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80))
            c = '_';
    // An empty name, as from a path that ends in a slash, becomes "_".
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
    if (IsKeyword(name)) name += '_';
    return name;
}

namespace {

// The symbol "font" gives CORVANE_FONT_H. The self-contained array and the separate header both
// take their guard from here.
std::string Guard(const std::string& symbol) {
    std::string guard = "CORVANE_" + symbol + "_H";
    for (char& c : guard) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return guard;
}

// An enum's constants can serve as array bounds in C, where a const variable is not a constant
// expression; the array definitions and extern declarations depend on that. The map's count
// appears only when there is a map.
std::string Constants(std::size_t size, const std::string& symbol, const Grid& grid,
                      std::span<const std::uint16_t> map) {
    return "enum { " + symbol + "_tiles_x = " + std::to_string(grid.xTiles) + ", " + symbol +
           "_tiles_y = " + std::to_string(grid.yTiles) + ", " + symbol +
           "_size = " + std::to_string(size) +
           (map.empty() ? "" : ", " + symbol + "_map_count = " + std::to_string(map.size())) +
           " };\n";
}

// AppendMapBytes halves this, as its entries take two items each: 4 entries make 8 bytes a row.
constexpr std::size_t kEntriesPerRow = 8;

// Map entries, kEntriesPerRow a row: lead, then prefix and four hex digits each, joined by
// between (and ended by it in C, where trailing is true).
void AppendMapRows(std::string& out, std::span<const std::uint16_t> map, const char* lead,
                   const char* prefix, const char* between, bool trailing) {
    for (std::size_t row = 0; row < map.size(); row += kEntriesPerRow) {
        out += lead;
        const std::size_t end = std::min(map.size(), row + kEntriesPerRow);
        for (std::size_t i = row; i < end; ++i) {
            out += prefix;
            // Highest digit first: entry 0x012C is written with the digits 012C.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(map[i] >> shift) & 15];
            // At the end of a row only the first character of between is kept, the comma without
            // its blank.
            if (i + 1 < end)
                out += between;
            else if (trailing)
                out += std::string_view(between).substr(0, 1);
        }
        out += '\n';
    }
}

// GNU as: each entry as its two bytes, low first, four entries a row.
void AppendMapBytes(std::string& out, std::span<const std::uint16_t> map) {
    for (std::size_t row = 0; row < map.size(); row += kEntriesPerRow / 2) {
        out += "    .byte ";
        const std::size_t end = std::min(map.size(), row + kEntriesPerRow / 2);
        // Entry 0x012C gives "0x2C,0x01". The comma after a low byte is always due, since its high
        // byte follows; after a high byte it is due only when the row has another entry.
        for (std::size_t i = row; i < end; ++i)
            for (int shift : {0, 8}) {
                out += "0x";
                out += kHex[(map[i] >> (shift + 4)) & 15];
                out += kHex[(map[i] >> shift) & 15];
                if (i + 1 < end || shift == 0) out += ',';
            }
        out += '\n';
    }
}

}  // namespace

// With static linkage the result is a complete header with its own guard and constants, and the
// header argument is not used. Otherwise it is a source file that includes header, which should
// hold FormatCHeader's text for the same data.
std::string FormatCArray(std::span<const std::uint8_t> data, const std::string& symbol,
                         const Grid& grid, CLinkage linkage, const std::string& header,
                         std::span<const std::uint16_t> map) {
    std::string out = "/* " + symbol + ": " + Describe(grid, data.size(), map) + " */\n";
    if (linkage == CLinkage::Static) {
        const std::string guard = Guard(symbol);
        out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n" +
               Constants(data.size(), symbol, grid, map) + "\nstatic const uint8_t " + symbol +
               "[] = {\n";
    } else {
        // The include supplies the constant for the bound as well as uint8_t. Its extern
        // declaration also gives the array external linkage should the file be compiled as C++,
        // where a const at file scope is otherwise internal.
        out += "#include \"" + header + "\"\n\nconst uint8_t " + symbol + "[" + symbol +
               "_size] = {\n";
    }
    // An estimate that spares regrowth: 6 characters a byte in C, plus the lead and newline of
    // each row. The map's rows are not counted; the string grows for them if it has to.
    out.reserve(out.size() + data.size() * 6 + data.size() / kBytesPerRow * 5 + 32);
    AppendRows(out, data, "    ", "0x", ", ", true);
    out += "};\n";
    if (!map.empty()) {
        out += linkage == CLinkage::Static
                   ? "\nstatic const uint16_t " + symbol + "_map[] = {\n"
                   : "\nconst uint16_t " + symbol + "_map[" + symbol + "_map_count] = {\n";
        AppendMapRows(out, map, "    ", "0x", ", ", true);
        out += "};\n";
    }
    if (linkage == CLinkage::Static) out += "\n#endif\n";
    return out;
}

// The size must be the length of the data given to FormatCArray, because the definition there uses
// the constant made from it as its bound.
std::string FormatCHeader(std::size_t size, const std::string& symbol, const Grid& grid,
                          std::span<const std::uint16_t> map) {
    const std::string guard = Guard(symbol);
    return "/* " + symbol + ": " + Describe(grid, size, map) + " */\n#ifndef " + guard +
           "\n#define " + guard + "\n\n#include <stdint.h>\n\n" +
           Constants(size, symbol, grid, map) + "\nextern const uint8_t " + symbol + "[" + symbol +
           "_size];\n" +
           (map.empty() ? ""
                        : "extern const uint16_t " + symbol + "_map[" + symbol + "_map_count];\n") +
           "\n#endif\n";
}

namespace {

// The position of a name is cast to AsmDialect, so this list must keep the order of the
// enumerators.
constexpr const char* kDialectNames[] = {"rgbasm", "pasmo", "z80asm", "ca65", "64tass", "gas"};

}  // namespace

// Names must match exactly, in lower case. "db", ".byte" and "byte" are accepted too but are not
// in the list that AsmDialectNames returns.
std::optional<AsmDialect> ParseAsmDialect(std::string_view name) {
    if (name == "db") return AsmDialect::Db;
    if (name == ".byte" || name == "byte") return AsmDialect::Byte;
    for (std::size_t i = 0; i < std::size(kDialectNames); ++i)
        if (name == kDialectNames[i]) return static_cast<AsmDialect>(i);
    return std::nullopt;
}

std::span<const char* const> AsmDialectNames() {
    return kDialectNames;
}

// Writes the heading and label, the bytes, an end label and the constants, then the same again for
// the map if there is one.
std::string FormatAsm(std::span<const std::uint8_t> data, const std::string& symbol,
                      const Grid& grid, AsmDialect dialect, std::span<const std::uint16_t> map) {
    const std::string size = std::to_string(data.size());
    std::string out;
    // GNU as gets a C comment because ";" separates statements on many of its targets. The .global
    // line may name symbols ahead of their definitions; the map's names are added only when they
    // will be defined below.
    if (dialect == AsmDialect::Gas) {
        out = "/* " + symbol + ": " + Describe(grid, data.size(), map) +
              " */\n    .section .rodata\n    .balign 4\n" + "    .global " + symbol + ", " +
              symbol + "_end, " + symbol + "_tiles_x, " + symbol + "_tiles_y, " + symbol + "_size" +
              (map.empty()
                   ? ""
                   : ", " + symbol + "_map, " + symbol + "_map_end, " + symbol + "_map_count") +
              "\n" + symbol + ":\n";
    } else {
        out = "; " + symbol + ": " + Describe(grid, data.size(), map) + "\n" + symbol + ":\n";
    }
    out.reserve(out.size() + data.size() * 5 + data.size() / kBytesPerRow * 10 + 64);
    // A symbol's value as each assembler defines one.
    auto define = [&](const std::string& name, const std::string& value) {
        // For the name t_size and the value 512, the first form is "DEF t_size EQU 512" and the
        // last ".set t_size, 512".
        switch (dialect) {
            case AsmDialect::Rgbasm:
                return "DEF " + name + " EQU " + value + "\n";
            case AsmDialect::Pasmo:
                return name + " EQU " + value + "\n";
            case AsmDialect::Z80asm:
                return name + ": EQU " + value + "\n";
            case AsmDialect::Ca65:
            case AsmDialect::Tass64:
                return name + " = " + value + "\n";
            case AsmDialect::Gas:
                return "    .set " + name + ", " + value + "\n";
        }
        return std::string();
    };
    // These two take .byte and .word where the other assemblers in this branch take db and dw.
    const bool dotted = dialect == AsmDialect::Ca65 || dialect == AsmDialect::Tass64;
    if (dialect == AsmDialect::Gas)
        AppendRows(out, data, "    .byte ", "0x", ",", false);
    else
        AppendRows(out, data, dotted ? "    .byte " : "    db ", "$", ",", false);
    // The end label must directly follow the data, so that the end minus the start equals the
    // size.
    out += symbol + "_end:\n" + define(symbol + "_tiles_x", std::to_string(grid.xTiles)) +
           define(symbol + "_tiles_y", std::to_string(grid.yTiles)) +
           define(symbol + "_size", size);
    if (map.empty()) return out;
    const std::string name = symbol + "_map";
    out += name + ":\n";
    // The width and byte order of .word in GNU as depend on the target, so the entries are written
    // as single bytes there.
    if (dialect == AsmDialect::Gas)
        AppendMapBytes(out, map);
    else
        AppendMapRows(out, map, dotted ? "    .word " : "    dw ", "$", ",", false);
    // The count is in entries of two bytes, so the distance between the map's two labels is twice
    // the count.
    out += name + "_end:\n" + define(name + "_count", std::to_string(map.size()));
    return out;
}

}  // namespace tiles
