// The files made from the option declarations when the program is built: the bash, zsh and fish
// completions, and the option lists of the manual page.
#pragma once

#include <string>
#include <string_view>

#include "cli/program.h"

namespace cli {

std::string BashCompletion(const Program& program);
std::string ZshCompletion(const Program& program);
std::string FishCompletion(const Program& program);

// The manual page from its template: every line ".\" option NAME" becomes the entry's head
// (".TP" and the option's names and value, as declared), within sections marked
// ".\" options of COMMAND..."; lines ".\"# ..." are notes on the template, left out. Every option
// of a command has one entry in a section of that command, and every entry is a declared option;
// otherwise it throws Failure saying which. The lists of the table of picture formats
// ("@PICTURE_FORMATS@" and the others of tiles::FillPictureLists) are filled in.
std::string ManualPage(const Program& program, std::string_view pageTemplate);

}  // namespace cli
