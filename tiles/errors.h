// The closed sets of errors at the core's edge: one for reading pictures, one for tile grids,
// one for the distinct tiles of a conversion, one for files. The core throws these and nothing
// else of its own (std::bad_alloc aside); each program words them in one place: the command
// line in cli/options.cpp, the windows in platform/.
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
        OutOfMemory,       // within every limit, but the machine could not give the memory
        Changed,           // the file was written by another program while it was read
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

// Why the distinct tiles of a conversion cannot be kept (see UniqueTiles).
struct TileSetError : std::runtime_error {
    enum class Cause {
        TooManyTiles,  // more distinct tiles than the limit, which the map's tile numbers set
    };

    TileSetError(Cause cause, std::uint64_t limit, std::uint32_t base);

    // "more than 4 unique tiles (tile numbers from 16379), and a map numbers at most 16384".
    std::string describe() const;

    Cause cause;
    std::uint64_t limit;  // tiles allowed, the base already taken off
    std::uint32_t base;   // the number of the first tile
};

// A failed file operation. The cause is the whole story for a program that words it; sysErrno
// is the system's own code where a system call failed, for the detail only.
struct FileError : std::runtime_error {
    enum class Cause {
        NotFound,          // no such file
        NoFolder,          // an output's folder does not exist
        AccessDenied,      // permissions, a read-only file system
        Folder,            // a folder where a file is read or written
        BadPath,           // a name too long, a loop of links, a file where a folder goes
        DiskFull,          // no space, no quota, or a file too large for the file system
        FileSizeLimit,     // past the file size limit of the process (ulimit -f)
        SharingViolation,  // the file is busy
        TooLarge,          // over the size that a file of its kind may have
        Changed,           // the file changed while it was read (it ended early)
        Generic,           // anything else; the detail says what
    };

    FileError(Cause cause, std::string path, int sysErrno, std::string what);

    // Maps an errno value to its cause. A file too large (EFBIG) is past the process's file size
    // limit when it has one, else too large for the file system.
    static Cause CauseOf(int sysErrno);

    Cause cause;
    std::string path;
    int sysErrno;  // 0 when no system call failed
    // Outputs of the same run that already hold their new bytes when this one failed.
    std::vector<std::string> replaced;
};

}  // namespace tiles
