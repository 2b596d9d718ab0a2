// The closed sets of errors at the core's edge: one for reading pictures, one for tile grids,
// one for files.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tiles/limits.h"

namespace tiles {

// Why a picture could not be loaded. The user-facing text is always
// "File not found or invalid format"; the cause and its detail say what was found.
struct LoadError : std::runtime_error {
    enum class Cause {
        Missing,           // no such file
        Unreadable,        // exists but cannot be opened or read (permissions, a folder, I/O)
        UnknownType,       // content is no picture format that we read
        Corrupt,           // the decoder refused the data (bad header, checksum, stream)
        Truncated,         // the file ends before the picture does
        Unsupported,       // a valid variant that we do not decode (e.g. 12-bit JPEG)
        TooLarge,          // the header promises more pixels than the limit allows
        OverMemoryBudget,  // holding or decoding it needs more than the memory budget
    };

    LoadError(Cause cause, std::string path, std::string detail);

    // One line: the cause in words, then the detail, e.g.
    // "over the pixel limit: 70000 × 70000 pixels, over the limit of 268435456 pixels".
    std::string describe() const;

    Cause cause;
    std::string path;
    std::string detail;
};

// Why a tile grid cannot be made into a picture (see CheckGrid). Running out of memory while a
// grid's rows are made is reported as TooLarge too.
struct GridError : std::runtime_error {
    enum class Cause {
        NoPixels,  // a count is zero or negative
        TooLarge,  // 16 times a count is beyond the int range, or the pixels beyond the limit
    };

    GridError(Cause cause, int xTiles, int yTiles, const Limits& limits);

    // "a grid of 0 × 12 tiles holds no pixels" or "a grid of 100000 × 100000 tiles is
    // 1600000 × 1600000 pixels, over the limit of 268435456 pixels".
    std::string describe() const;

    Cause cause;
    int xTiles, yTiles;
    std::uint64_t maxPixels;
};

// A failed file operation, with the classes of cause that the GUI words differently.
struct FileError : std::runtime_error {
    enum class Cause { NotFound, AccessDenied, BadPath, DiskFull, SharingViolation, Generic };

    FileError(Cause cause, std::string path, int sysErrno, std::string what);

    // Maps an errno value to its cause.
    static Cause CauseOf(int sysErrno);

    Cause cause;
    std::string path;
    int sysErrno;  // 0 when no system call failed
    // Outputs of the same run that already hold their new bytes when this one failed.
    std::vector<std::string> replaced;
};

// The user's message for a file error, path in place: "Access to PATH was denied.",
// "PATH was not found.", "PATH contains an incorrect path.", "Disk full while accessing PATH.",
// "A sharing violation occurred while accessing PATH." or
// "An unknown error occurred while accessing PATH.".
std::string FileErrorMessage(const FileError& error);

}  // namespace tiles
