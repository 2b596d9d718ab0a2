// The assembler text of every dialect put through the assembler it is named after: the bytes
// it assembles to must be the .dat's, then the .map's, then the constants. An assembler that is
// not installed skips its case (scripts/deps installs those that Debian packages).
#include "tiles/write/source_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tiles::AsmDialect;

struct Assembler {
    const char* name;  // the dialect's name, and the case's
    AsmDialect dialect;
    const char* program;  // looked for on PATH
    // Builds out.bin from t.inc in the current folder; main.asm includes t.inc.
    const char* build;
    // main.asm: includes t.inc, then the constants as 16-bit words.
    const char* main;
};

const Assembler kAssemblers[] = {
    {"rgbasm", AsmDialect::Rgbasm, "rgbasm", "rgbasm -o t.o main.asm && rgblink -x -o out.bin t.o",
     "SECTION \"t\", ROM0\nINCLUDE \"t.inc\"\n    dw t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
    {"pasmo", AsmDialect::Pasmo, "pasmo", "pasmo main.asm out.bin",
     "    INCLUDE \"t.inc\"\n    dw t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
    {"z80asm", AsmDialect::Z80asm, "z80asm", "z80asm -o out.bin main.asm",
     "    include \"t.inc\"\n    dw t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
    {"ca65", AsmDialect::Ca65, "ca65",
     "printf 'MEMORY { M: start = 0, size = $10000, file = %%O; }\\nSEGMENTS { CODE: load = M, "
     "type = ro; }\\n' > link.cfg && ca65 -o t.o main.asm && ld65 -C link.cfg -o out.bin t.o",
     "    .include \"t.inc\"\n    .word t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
    {"64tass", AsmDialect::Tass64, "64tass", "64tass --quiet --nostart -o out.bin main.asm",
     "    .include \"t.inc\"\n    .word t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
    // objcopy keeps the .rodata of t.inc; the constants go there too, as two bytes each.
    {"gas", AsmDialect::Gas, "as", "as -o t.o main.asm && objcopy -O binary -j .rodata t.o out.bin",
     "    .include \"t.inc\"\n    .2byte t_tiles_x, t_tiles_y, t_size, t_map_count\n"},
};

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

void AppendWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

class AssembledBytes : public testing::TestWithParam<Assembler> {};

TEST_P(AssembledBytes, AreTheDataTheMapAndTheConstants) {
    const Assembler& as = GetParam();
    if (!OnPath(as.program)) GTEST_SKIP() << as.program << " is not installed";
    // Three tiles of every byte value in turn, and a 2 x 3 map that draws them, mirrored too.
    std::vector<std::uint8_t> data(3 * 64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const std::vector<std::uint16_t> map{0x0000, 0x0001, 0x4002, 0x8001, 0xC000, 0x3FFF};
    const tiles::Grid grid{2, 3};
    const std::string text = tiles::FormatAsm(data, "t", grid, as.dialect, map);

    char pattern[] = "/tmp/corvane-asm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "t.inc") << text;
    std::ofstream(folder / "main.asm") << as.main;
    const std::string command = "cd '" + folder.string() + "' && (" + as.build + ") > log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream logFile(folder / "log");
    const std::string log{std::istreambuf_iterator<char>(logFile), {}};
    ASSERT_EQ(status, 0) << as.build << "\n" << log << "\n" << text;

    std::vector<std::uint8_t> expected = data;
    for (std::uint16_t entry : map) AppendWord(expected, entry);
    for (std::uint16_t constant : {2, 3, 192, 6}) AppendWord(expected, constant);
    std::ifstream binary(folder / "out.bin", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(binary), {}};
    EXPECT_EQ(bytes, expected) << text;
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Dialects, AssembledBytes, testing::ValuesIn(kAssemblers),
                         [](const testing::TestParamInfo<Assembler>& param) {
                             std::string name = param.param.name;
                             return name == "64tass" ? std::string("tass64") : name;
                         });

// Every name, and the older ones, gives its dialect; anything else none.
TEST(AsmDialectNames, ParseToTheirDialects) {
    for (const char* name : tiles::AsmDialectNames()) {
        const auto dialect = tiles::ParseAsmDialect(name);
        ASSERT_TRUE(dialect) << name;
        EXPECT_EQ(tiles::AsmDialectNames()[static_cast<std::size_t>(*dialect)], std::string(name));
    }
    EXPECT_EQ(tiles::ParseAsmDialect("db"), AsmDialect::Pasmo);
    EXPECT_EQ(tiles::ParseAsmDialect(".byte"), AsmDialect::Ca65);
    EXPECT_EQ(tiles::ParseAsmDialect("byte"), AsmDialect::Ca65);
    for (const char* wrong : {"", "DB", "rgbds", "gas "})
        EXPECT_FALSE(tiles::ParseAsmDialect(wrong));
}

}  // namespace
