// corvane-cli generate with --out-dir: many pictures in one call, several at once.
#pragma once

#include "cli/generate.h"

namespace cli {

// Converts every picture of command into DIR/NAME.dat (and DIR/NAME.txt with --listing) in
// command.jobs worker processes that take the pictures one by one, so that a picture's failure
// or memory stays in its worker. Refuses, before anything is written, a folder that cannot take the
// outputs and two pictures that would make the same NAME. Shows one line of progress while
// standard error is a terminal. Returns the exit status: 0 when every picture converted.
int RunBatch(const GenerateCommand& command);

// The sidecar of a picture, NAME.corvane beside it, when there is one; else empty.
std::string SidecarOf(const std::string& picture);

// Converts command's one picture with the options of its sidecar over the command line's, as a
// batch would (-v names the sidecar). Returns the exit status.
int ConvertWithSidecar(const GenerateCommand& command, const std::string& sidecar);

}  // namespace cli
