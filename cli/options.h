// Options shared by the subcommands, declared once with their help text.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/limits.h"

namespace cli {

// Exit statuses: 0 done, 1 a file or picture could not be used, 2 the command line is wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "corvane-cli";

// What the tile grid and colours are, as typed.
struct GridOptions {
    std::optional<int> xTiles, yTiles;
    std::string order = "x-then-y";
    std::string palette;  // empty: the default palette
    std::uint64_t maxPixels = tiles::Limits{}.maxPixels;

    // Checked values, valid after Check() returned no errors.
    tiles::Palette colors = tiles::kDefaultPalette;
    bool yThenX = false;
    tiles::Limits limits;

    // Adds -x, -y, --order, --palette and --max-pixels to a subcommand.
    void Declare(CLI::App& command, bool countsRequired);

    // Every problem with the values, one line each; empty when all is well.
    std::vector<std::string> Check();
};

// "RRGGBB,RRGGBB,RRGGBB,RRGGBB" (each may start with '#') as four colour values.
std::optional<tiles::Palette> ParsePalette(const std::string& text);

// Prints "corvane-cli: PATH: TEXT (REASON)" on standard error.
void ReportError(const std::string& path, const std::string& text, const std::string& reason);

// Prints each usage problem and the hint, and gives the usage exit status.
int ReportUsage(const std::vector<std::string>& problems);

}  // namespace cli
