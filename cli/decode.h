// corvane-cli decode: a .dat file back to a picture, with given tile counts, order and colours.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"

namespace cli {

struct DecodeCommand {
    std::string datPath;
    GridOptions grid;
    std::string picturePath;

    // Adds the subcommand and its options to app.
    CLI::App* Declare(CLI::App& app);
    int Run();
};

}  // namespace cli
