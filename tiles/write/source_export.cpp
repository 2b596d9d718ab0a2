#include "tiles/write/source_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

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
// last of a row without after in the assembler (no trailing comma) and with it, less its
// blanks, in C. The text is sized first and written in place: megabytes of it are usual.
void AppendRows(std::string& out, std::span<const std::uint8_t> data, const char* lead,
                const char* prefix, const char* between, bool trailing) {
    const std::string_view leadText(lead), prefixText(prefix), betweenText(between);
    const std::string_view lastText =
        trailing ? betweenText.substr(0, betweenText.find_last_not_of(' ') + 1) : "";
    const std::size_t rows = (data.size() + kBytesPerRow - 1) / kBytesPerRow;
    const std::size_t gaps = data.size() - rows;  // separators inside rows
    const std::size_t start = out.size();
    out.resize(start + rows * (leadText.size() + lastText.size() + 1) +
               data.size() * (prefixText.size() + 2) + gaps * betweenText.size());
    char* p = out.data() + start;
    auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    for (std::size_t row = 0; row < data.size(); row += kBytesPerRow) {
        put(leadText);
        const std::size_t end = std::min(data.size(), row + kBytesPerRow);
        for (std::size_t i = row; i < end; ++i) {
            put(prefixText);
            *p++ = kHex[data[i] >> 4];
            *p++ = kHex[data[i] & 15];
            put(i + 1 < end ? betweenText : lastText);
        }
        *p++ = '\n';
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
    return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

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
    if (IsKeyword(name)) name += '_';
    return name;
}

namespace {

std::string Guard(const std::string& symbol) {
    std::string guard = "CORVANE_" + symbol + "_H";
    for (char& c : guard) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return guard;
}

std::string Constants(std::size_t size, const std::string& symbol, const Grid& grid) {
    return "enum { " + symbol + "_tiles_x = " + std::to_string(grid.xTiles) + ", " + symbol +
           "_tiles_y = " + std::to_string(grid.yTiles) + ", " + symbol +
           "_size = " + std::to_string(size) + " };\n";
}

}  // namespace

std::string FormatCArray(std::span<const std::uint8_t> data, const std::string& symbol,
                         const Grid& grid, CLinkage linkage, const std::string& header) {
    std::string out = "/* " + symbol + ": " + Describe(grid) + " */\n";
    if (linkage == CLinkage::Static) {
        const std::string guard = Guard(symbol);
        out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n" +
               Constants(data.size(), symbol, grid) + "\nstatic const uint8_t " + symbol +
               "[] = {\n";
    } else {
        out += "#include \"" + header + "\"\n\nconst uint8_t " + symbol + "[" + symbol +
               "_size] = {\n";
    }
    out.reserve(out.size() + data.size() * 6 + data.size() / kBytesPerRow * 5 + 32);
    AppendRows(out, data, "    ", "0x", ", ", true);
    out += "};\n";
    if (linkage == CLinkage::Static) out += "\n#endif\n";
    return out;
}

std::string FormatCHeader(std::size_t size, const std::string& symbol, const Grid& grid) {
    const std::string guard = Guard(symbol);
    return "/* " + symbol + ": " + Describe(grid) + " */\n#ifndef " + guard + "\n#define " + guard +
           "\n\n#include <stdint.h>\n\n" + Constants(size, symbol, grid) +
           "\nextern const uint8_t " + symbol + "[" + symbol + "_size];\n\n#endif\n";
}

std::string FormatAsm(std::span<const std::uint8_t> data, const std::string& symbol,
                      const Grid& grid, AsmDialect dialect) {
    const std::string size = std::to_string(data.size());
    std::string out;
    if (dialect == AsmDialect::Gas) {
        out = "/* " + symbol + ": " + Describe(grid) +
              " */\n    .section .rodata\n    .balign 4\n" + "    .global " + symbol + ", " +
              symbol + "_end, " + symbol + "_size\n" + symbol + ":\n";
    } else {
        out = "; " + symbol + ": " + Describe(grid) + "\n" + symbol + ":\n";
    }
    out.reserve(out.size() + data.size() * 5 + data.size() / kBytesPerRow * 10 + 64);
    switch (dialect) {
        case AsmDialect::Db:
            AppendRows(out, data, "    db ", "$", ",", false);
            out += symbol + "_end:\n" + symbol + "_size EQU " + size + "\n";
            break;
        case AsmDialect::Byte:
            AppendRows(out, data, "    .byte ", "$", ",", false);
            out += symbol + "_end:\n" + symbol + "_size = " + size + "\n";
            break;
        case AsmDialect::Gas:
            AppendRows(out, data, "    .byte ", "0x", ",", false);
            out += symbol + "_end:\n    .set " + symbol + "_size, " + size + "\n";
            break;
    }
    return out;
}

}  // namespace tiles
