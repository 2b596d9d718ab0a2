// corvane-cli decode: a .dat file back to a picture, with given tile counts, order and colours.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"

namespace cli {

struct DecodeCommand {
    std::string datPath;
    GridOptions grid;
    std::string picturePath;
    bool bmp = false;    // the picture is written as BMP (else PNG)
    bool quiet = false;  // accepted for symmetry with generate: decode prints no summary

    // Adds the subcommand to app, and its options unless withOptions is false (another command
    // runs, and only the name and description are needed).
    CLI::App* Declare(CLI::App& app, bool withOptions = true);
    // The subcommand's help, made from its declarations.
    std::string Help(const CLI::App& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file), completes the tile counts from the file's
    // size when one is missing, and runs.
    int Execute();
    int Run();
};

}  // namespace cli
