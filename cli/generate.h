// corvane-cli generate: a picture to the summary, the quat listing, packed bytes and preview.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"

namespace cli {

struct GenerateCommand {
    std::vector<std::string> pictures;  // as typed; "" is a name like any other
    bool sample = false;                // --sample: the built-in picture
    std::string picture;                // the picture of this run, valid when !sample
    GridOptions grid;
    std::string datPath, listingPath, previewPath;
    std::string exportPalettePath;
    bool quiet = false;  // no summary line
    std::string maxMemoryText;  // MiB, as typed
    CLI::Option* maxMemoryOption = nullptr;

    // Adds the subcommand and its options to app.
    CLI::App* Declare(CLI::App& app);
    // The subcommand's help, made from its declarations.
    std::string Help(const CLI::App& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file) and runs.
    int Execute();
    // Converts picture (or the sample) to the outputs asked for.
    int Run();
};

}  // namespace cli
