/*
 * Reads and writes whole files through standard streams in binary mode, so that line ends and zero
 * bytes pass through unchanged.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace testing_support {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testing_support
