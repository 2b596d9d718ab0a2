// corvane-cli generate: a picture to the summary, the quat listing, packed bytes and preview.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"

namespace cli {

struct GenerateCommand {
    std::string picture;  // empty: the built-in sample
    GridOptions grid;
    std::string datPath, listingPath, previewPath;

    // Adds the subcommand and its options to app.
    CLI::App* Declare(CLI::App& app);
    int Run();
};

}  // namespace cli
