// Whole files read and written in one call, for tests.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// Makes the file hold exactly text.
void Put(const std::filesystem::path& path, const std::string& text);

}  // namespace testing_support
