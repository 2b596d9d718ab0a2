// The options of generate that say how pixels choose among the four colours: --match, --dither
// and --dither-strength, declared once with their help text, which take their values into the
// engine's Matching.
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

    // Checked values, valid after Check() returned no errors.
    tiles::Matching matching;

    void Declare(Command& command);
    // The problems the declarations leave to it, one line each; empty when all is well.
    std::vector<std::string> Check();

  private:
    const Command* m_command = nullptr;
};

}  // namespace cli
