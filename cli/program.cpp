/*
 * Builds the command tree once, in the constructor; lookup by name and the help text then both
 * read from those same declarations.
 */
#include "cli/program.h"

namespace cli {

// The body runs after every member is constructed, so both Declare calls receive finished commands
// and option holders.
Program::Program()
    : top(kProgram, "Corvane: pictures to 2-bit-per-pixel 16 \u00d7 16 tile data"),
      generateCommand("generate", "Convert a picture into 2-bit tile data and its quat listing"),
      decodeCommand("decode", "Turn a .dat tile data file back into a picture") {
    top.AddSwitch("-V,--version", version, "show the version").Brief("show the version");
    generate.Declare(generateCommand);
    decode.Declare(decodeCommand);
}

// Matches exact names only: "help" gives null like an unknown word. The pointer is into this
// Program and dies with it.
Command* Program::CommandNamed(std::string_view name) {
    return name == "generate" ? &generateCommand : name == "decode" ? &decodeCommand : nullptr;
}

std::string Program::Help() const {
    // The std::string wrap is needed, since two plain C strings cannot be added with +.
    return "Usage: " + std::string(kProgram) + " generate|decode|help [OPTIONS] ...\n\n" +
           top.Description() + "\n\nCommands:\n  generate   " + generateCommand.Description() +
           "\n  decode     " + decodeCommand.Description() + "\n  help       " + helpDescription +
           "\n\nOptions:\n" + FormatOptions(top) + "\nRun '" + kProgram +
           " help COMMAND' for the options of a command.\n\n"
           "Output files are replaced only when the whole command succeeds. Standard output\n"
           "(-), pipes, terminals and devices are written through as the bytes come; a\n"
           "failure after bytes went out is reported by the exit status and a message.\n"
           "@FILE anywhere stands for the options and arguments in FILE, one a line.\n";
}

}  // namespace cli
