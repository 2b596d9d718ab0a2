#include "cli/matching_options.h"

#include "cli/options.h"

namespace cli {

void MatchingOptions::Declare(Command& command) {
    command.AddOption("--match", matchText,
                      "how a pixel chooses among the four colours without dithering: rgb "
                      "(nearest by RGB, the exact rule) or oklab (nearest as the eye sees it) "
                      "(default: rgb)",
                      "RULE");
    command.AddOption("--dither", ditherText,
                      "none, floyd-steinberg or atkinson (the error spread in linear light), or "
                      "ordered (an 8x8 Bayer pattern: flat areas stay flat, good for tile reuse) "
                      "(default: none)",
                      "KIND");
    strengthOption = &command.AddOption(
        "--dither-strength", strengthText,
        "per cent of the dithering, 0 to 100; 0 is no dithering (default: 90)", "N");
}

std::vector<std::string> MatchingOptions::Check() {
    std::vector<std::string> problems;
    if (matchText == "rgb")
        matching.match = tiles::Match::Rgb;
    else if (matchText == "oklab")
        matching.match = tiles::Match::Oklab;
    else
        problems.push_back("invalid value for --match: " + QuoteValue(matchText) +
                           " (rgb or oklab)");
    if (ditherText == "none")
        matching.dither = tiles::Dither::None;
    else if (ditherText == "floyd-steinberg")
        matching.dither = tiles::Dither::FloydSteinberg;
    else if (ditherText == "atkinson")
        matching.dither = tiles::Dither::Atkinson;
    else if (ditherText == "ordered")
        matching.dither = tiles::Dither::Ordered;
    else
        problems.push_back("invalid value for --dither: " + QuoteValue(ditherText) +
                           " (none, floyd-steinberg, atkinson or ordered)");
    if (strengthOption->count > 0) {
        if (auto n = ParseNumber(strengthText, "--dither-strength", 0, 100, problems))
            matching.strength = int(*n);
        if (ditherText == "none") problems.push_back("--dither-strength goes with --dither KIND");
    }
    return problems;
}

}  // namespace cli
