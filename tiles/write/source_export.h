// The packed tile bytes as source text for other languages: a C array and assembler data rows.
// Both are made from the packed bytes alone, 64 bytes a tile in the order of the .dat file, and
// every tile takes the same number of characters, so a tile's text has a fixed place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tiles/grid.h"

namespace tiles {

// How assembler text is written, each dialect named after the assembler it is checked with
// (the bytes it assembles to are the .dat's and the .map's):
//   rgbasm   "db $00,...", "dw $0000,...", "DEF NAME_size EQU N"
//   pasmo    "db $00,...", "dw $0000,...", "NAME_size EQU N" (also sjasmplus, wla-dx)
//   z80asm   "db $00,...", "dw $0000,...", "NAME_size: EQU N"
//   ca65     ".byte $00,...", ".word $0000,...", "NAME_size = N"
//   64tass   as ca65 (also vasm)
//   gas      GNU as: ".byte 0x00,...", /* */ comments (';' separates statements on some of
//            its targets), ".set NAME_size, N"
// The others take ';' comments. Db and Byte are the older names of pasmo and ca65.
enum class AsmDialect { Rgbasm, Pasmo, Z80asm, Ca65, Tass64, Gas, Db = Pasmo, Byte = Ca65 };

// The dialect a name gives: one of the names above, or the older "db", ".byte", "byte".
std::optional<AsmDialect> ParseAsmDialect(std::string_view name);

// The dialects' names, in the order above (the older names left out).
std::span<const char* const> AsmDialectNames();

// How the C array is declared. Static: a header that stands alone, "static const", so that any
// number of files may include it (each gets its own copy, which the linker drops where unused).
// Definition: the one definition, "const" with external linkage, for a .c file that goes with a
// header made by FormatCHeader.
enum class CLinkage { Static, Definition };

// The most characters the texts below take for each packed byte (C: "0xNN, " and the lines
// around them; assembler: "$NN," or "0xNN,"), and for each map entry in any of them, as the
// memory budget counts them.
constexpr std::uint64_t kCArrayCharsPerByte = 7;
constexpr std::uint64_t kAsmCharsPerByte = 6;
constexpr std::uint64_t kMapEntryChars = 12;

// True for a C identifier: a letter or '_', then letters, digits and '_'.
bool IsSymbol(const std::string& name);

// True for a keyword of C (up to C23) or C++, which no array may be named.
bool IsKeyword(const std::string& name);

// An identifier made from a file name: the name without folders and extension, every other
// character than letters, digits and '_' made '_', '_' in front of a leading digit and '_'
// after a keyword ("level-1.c" gives "level_1", "8x8.inc" gives "_8x8", "char.h" "char_").
std::string SymbolFromPath(const std::string& path);

// The C source: a comment, an include guard CORVANE_NAME_H, "#include <stdint.h>", the
// constants NAME_tiles_x, NAME_tiles_y and NAME_size (bytes; an enum, so that they size arrays),
// then the array with four lines of 16 "0xNN," a tile, and "};". A Definition includes header
// (its name as the .c file is to include it) in place of the constants. C has no empty array:
// data must hold at least one tile.
// With a map of unique tiles (one entry a grid cell), the constants gain NAME_map_count
// (entries) and the array is followed by "const uint16_t NAME_map[]", eight entries "0xNNNN," a
// line.
std::string FormatCArray(std::span<const std::uint8_t> data, const std::string& symbol,
                         const Grid& grid, CLinkage linkage = CLinkage::Static,
                         const std::string& header = {}, std::span<const std::uint16_t> map = {});

// The header that goes with a Definition: the guard, the constants and
// "extern const uint8_t NAME[NAME_size];".
// With a map, also NAME_map_count and "extern const uint16_t NAME_map[NAME_map_count];".
std::string FormatCHeader(std::size_t size, const std::string& symbol, const Grid& grid,
                          std::span<const std::uint16_t> map = {});

// Assembler: comment lines with the grid, "NAME:", four rows of 16 bytes a tile in the
// dialect's directive, "NAME_end:" and the constants NAME_tiles_x, NAME_tiles_y (the grid's
// tiles across and down) and NAME_size (bytes), each defined as the dialect defines a symbol.
// GNU as also gets ".section .rodata", ".balign 4" and ".global" for the labels and constants,
// so that the file assembles on its own. An empty grid has no rows. With a map of unique tiles,
// "NAME_map:" follows, eight entries a row, then "NAME_map_end:" and NAME_map_count (entries):
// "dw $NNNN" and ".word $NNNN" (little-endian in every assembler of those dialects); GNU as
// gets each entry as two ".byte"s, low byte first, so that the bytes are the .map file's on
// big-endian targets too, and the three names global.
std::string FormatAsm(std::span<const std::uint8_t> data, const std::string& symbol,
                      const Grid& grid, AsmDialect dialect,
                      std::span<const std::uint16_t> map = {});

}  // namespace tiles
