// Writing the command line's outputs: whole files replaced only when complete, or stdout.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Writes data to path ("-" is standard output). On failure reports the error and returns false.
bool WriteOutput(const std::string& path, std::string_view data);

}  // namespace cli
