// The options of generate that say how pixels choose among the four colours: --match, --dither
// and --dither-strength, declared once with their help text and checked into the engine's
// Matching.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tiles/convert/colour_matching.h"

namespace cli {

struct MatchingOptions {
    std::string matchText = "rgb";
    std::string ditherText = "none";
    std::string strengthText;
    const Option* strengthOption = nullptr;

    // Checked values, valid after Check() returned no errors.
    tiles::Matching matching;

    void Declare(Command& command);
    // Every problem with the values, one line each; empty when all is well.
    std::vector<std::string> Check();
};

}  // namespace cli
