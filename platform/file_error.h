// File errors as the user sees them, and the guard around command handlers.
#pragma once

#include <functional>

#include "tiles/errors.h"

namespace platform {

// A failed file operation: the cause and the path it concerned.
using CFileException = tiles::FileError;

// Runs a command handler. A file error that leaves it is reported in a box with the stop
// icon, worded for its cause with the path in it ("Access to PATH was denied."), as is
// running out of memory; the command ends there and every window stays open.
void RunGuarded(const std::function<void()>& handler);

}  // namespace platform
