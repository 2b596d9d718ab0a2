// File errors as the user sees them, and the guard around command handlers.
#pragma once

#include <functional>
#include <string>

#include "tiles/errors.h"

namespace platform {

// A failed file operation: the cause and the path it concerned.
using CFileException = tiles::FileError;

// The user's message for a file error, path in place: "Access to PATH was denied.",
// "PATH was not found.", "PATH contains an incorrect path.", "Disk full while accessing PATH.",
// "A sharing violation occurred while accessing PATH." or
// "An unknown error occurred while accessing PATH.".
std::string FileErrorMessage(const CFileException& error);

// Runs a command handler. A file error that leaves it is reported in a box with the stop
// icon, worded for its cause with the path in it ("Access to PATH was denied."), as is
// running out of memory; the command ends there and every window stays open.
void RunGuarded(const std::function<void()>& handler);

}  // namespace platform
