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

    // Adds the options to command; their checked values go into matching.
    void Declare(Command& command, tiles::Matching& matching);
    // The problems the declarations leave to it, one line each; empty when all is well.
    std::vector<std::string> Check();

  private:
    const Command* m_command = nullptr;
};

}  // namespace cli
