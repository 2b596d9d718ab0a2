#include "tiles/write/source_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using tiles::AsmDialect;

// The data rows as a person would write them: 16 bytes a row, each printed on its own.
std::string PlainRows(const std::vector<std::uint8_t>& data, const char* lead, const char* format,
                      const char* between, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) text += lead;
        char byte[8];
        std::snprintf(byte, sizeof byte, format, data[i]);
        text += byte;
        text += (i % 16 == 15 || i + 1 == data.size()) ? last : between;
        if (i % 16 == 15 || i + 1 == data.size()) text += '\n';
    }
    return text;
}

// The text between the array's opening line and its closing "};" (C) or the end label.
std::string Between(const std::string& text, const std::string& after, const std::string& until) {
    const std::size_t from = text.find(after);
    if (from == std::string::npos) return "<no " + after + ">";
    const std::size_t begin = from + after.size();
    const std::size_t end = text.find(until, begin);
    return end == std::string::npos ? "<no " + until + ">" : text.substr(begin, end - begin);
}

// Full rows, a short last row and a single byte, with every byte value among them.
TEST(SourceExport, DataRowsMatchOneByteAtATime) {
    std::mt19937 random(7);
    for (std::size_t size : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17),
                             std::size_t(64), std::size_t(100), std::size_t(4096)}) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = size == 4096 ? static_cast<std::uint8_t>(i) : random() & 0xFF;
        SCOPED_TRACE("bytes: " + std::to_string(size));
        const tiles::Grid grid{1, 1};
        EXPECT_EQ(Between(tiles::FormatCArray(data, "t", grid), "t[] = {\n", "};"),
                  PlainRows(data, "    ", "0x%02X", ", ", ","));
        EXPECT_EQ(Between(tiles::FormatAsm(data, "t", grid, AsmDialect::Db), "t:\n", "t_end:"),
                  PlainRows(data, "    db ", "$%02X", ",", ""));
        EXPECT_EQ(Between(tiles::FormatAsm(data, "t", grid, AsmDialect::Byte), "t:\n", "t_end:"),
                  PlainRows(data, "    .byte ", "$%02X", ",", ""));
        EXPECT_EQ(Between(tiles::FormatAsm(data, "t", grid, AsmDialect::Gas), "t:\n", "t_end:"),
                  PlainRows(data, "    .byte ", "0x%02X", ",", ""));
    }
}

}  // namespace
