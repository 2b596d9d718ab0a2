// Writing the command line's outputs as one set: files replaced only when the whole command has
// succeeded; standard output, pipes and devices written through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tiles/errors.h"

namespace cli {

struct Output {
    std::string path;  // "-" is standard output
    std::string_view data;
};

// Writes the outputs of one command together: every one is checked and staged before any file is
// replaced, so a failure changes no file. Reports every error; returns false if any.
bool WriteOutputs(const std::vector<Output>& outputs);

}  // namespace cli
