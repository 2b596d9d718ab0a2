// The packed tile bytes as source text for other languages: a C array and assembler data rows.
// Both are made from the packed bytes alone, 64 bytes a tile in the order of the .dat file, and
// every tile takes the same number of characters, so a tile's text has a fixed place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tiles/grid.h"

namespace tiles {

// How assembler rows are written: "db $00,..." (rgbasm, wla-dx, sjasmplus) or ".byte $00,..."
// (ca65, 64tass, vasm); both take ';' comments and "NAME:" labels.
enum class AsmDialect { Db, Byte };

// True for a C identifier: a letter or '_', then letters, digits and '_'.
bool IsSymbol(const std::string& name);

// An identifier made from a file name: the name without folders and extension, every other
// character than letters, digits and '_' made '_', and '_' in front of a leading digit
// ("level-1.c" gives "level_1", "8x8.inc" gives "_8x8").
std::string SymbolFromPath(const std::string& path);

// The C source: a comment, "#include <stdint.h>", the constants NAME_tiles_x and NAME_tiles_y
// (an enum, so that they size arrays), then "const uint8_t NAME[] = {" with four lines of 16
// "0xNN," a tile, and "};". C has no empty array: data must hold at least one tile.
std::string FormatCArray(std::span<const std::uint8_t> data, const std::string& symbol,
                         const Grid& grid);

// Assembler: ';' comment lines with the grid, "NAME:", then four rows of 16 "$NN" a tile in the
// dialect's directive. An empty grid is the label alone.
std::string FormatAsm(std::span<const std::uint8_t> data, const std::string& symbol,
                      const Grid& grid, AsmDialect dialect);

}  // namespace tiles
