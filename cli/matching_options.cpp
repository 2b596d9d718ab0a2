/*
 * Declares how pixels take their colour and lets parsing write the values straight into the
 * caller's Matching; a check after parsing then catches the one combination that the declarations
 * let through, so Declare has to come before Check.
 */
#include "cli/matching_options.h"

#include "cli/options.h"

namespace cli {

// The handlers hold matching by reference, so it must outlive the parsing. A choice arrives as its
// index in the list and is cast to the enum: the words must stay in the enumerators' order.
void MatchingOptions::Declare(Command& command, tiles::Matching& matching) {
    m_command = &command;
    command
        .AddOption("--match", matchText,
                   "how a pixel chooses among the four colours without dithering: rgb "
                   "(nearest by RGB, the exact rule) or oklab (nearest as the eye sees it) "
                   "(default: rgb)",
                   "RULE")
        .Choices({"rgb", "oklab"},
                 [&matching](std::uint64_t k) { matching.match = static_cast<tiles::Match>(k); })
        .Brief("how a pixel chooses its colour");
    command
        .AddOption("--dither", ditherText,
                   "none, floyd-steinberg or atkinson (the error spread in linear light), or "
                   "ordered (an 8x8 Bayer pattern: flat areas stay flat, good for tile reuse) "
                   "(default: none)",
                   "KIND")
        .Choices({"none", "floyd-steinberg", "atkinson", "ordered"},
                 [&matching](std::uint64_t k) { matching.dither = static_cast<tiles::Dither>(k); })
        .Brief("dithering");
    command
        .AddOption("--dither-strength", strengthText,
                   "per cent of the dithering, 0 to 100; 0 is no dithering (default: 90)", "N")
        .Number(0, 100, [&matching](std::uint64_t n) { matching.strength = int(n); })
        .GoesWith({"--dither"}, "--dither KIND")
        .Brief("per cent of the dithering");
}

// GoesWith is content once --dither is given at all, so "--dither none --dither-strength 50"
// reaches this point and is refused here.
std::vector<std::string> MatchingOptions::Check() {
    std::vector<std::string> problems;
    // --dither none is no dithering to weaken, as no --dither is.
    if (m_command->Given("--dither-strength") && m_command->Given("--dither") &&
        ditherText == "none")
        problems.push_back(m_command->Where("--dither-strength") +
                           "--dither-strength goes with --dither KIND");
    return problems;
}

}  // namespace cli
