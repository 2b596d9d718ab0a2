// What kind of thing a path names, for the commands that must not open a pipe or a device: a
// pipe would hold the window until someone reads or writes at its other end.
#pragma once

#include <QString>

namespace platform {

// "a pipe", "a folder", "a device" or "a special file" when path names one of those; empty
// for a regular file (through symbolic links), and for a path that does not exist or cannot
// be examined, whose error opening it reports.
QString SpecialFileKind(const QString& path);

}  // namespace platform
