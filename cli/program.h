// The program's commands with their declarations: what main parses, and what the help, the
// shells' completions and the manual page are made from.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/decode.h"
#include "cli/generate.h"

namespace cli {

struct Program {
    Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The help of the program itself: its commands and its own options.
    std::string Help() const;
    // The command of that name, null for another.
    Command* CommandNamed(std::string_view name);

    Command top;
    bool version = false;
    Command generateCommand, decodeCommand;
    GenerateCommand generate;
    DecodeCommand decode;
    const std::string helpDescription = "Show the help of corvane-cli or of a command";
};

}  // namespace cli
