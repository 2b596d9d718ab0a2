/*
 * Turns the causes of failed loads, grids, tile sets and file operations into exceptions that
 * carry both readable text and the facts behind it. The load, grid and tile set constructors
 * compose their message through a helper before the members are set, so what() is complete once
 * the object exists. A file error takes its message ready-made, and a separate static function
 * sorts errno values into its causes.
 */
#include "tiles/errors.h"

#include <sys/resource.h>

#include <cerrno>

#include "tiles/picture_formats.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

const char* CauseText(LoadError::Cause cause) {
    switch (cause) {
        case LoadError::Cause::Missing:
            return "missing";
        case LoadError::Cause::Unreadable:
            return "unreadable";
        case LoadError::Cause::UnknownType: {
            // Static because the caller gets a bare pointer into this string: a local one would be
            // gone by the time the message is put together. It is built on the first such error
            // and kept.
            static const std::string text = "not a " + PictureFormatNames(true) + " picture";
            return text.c_str();
        }
        case LoadError::Cause::Corrupt:
            return "corrupt";
        case LoadError::Cause::Truncated:
            return "truncated";
        case LoadError::Cause::Unsupported:
            return "unsupported";
        case LoadError::Cause::TooLarge:
            return "over the pixel limit";
        case LoadError::Cause::OverMemoryBudget:
            return "over the memory budget";
        case LoadError::Cause::OutOfMemory:
            return "out of memory";
        case LoadError::Cause::Changed:
            return "changed while it was read";
    }
    // Reached only by a value outside the cases above, so the result is never null.
    return "invalid";
}

}  // namespace

// The base class is initialised before the members, so the message is built from file and more
// while they are still whole; only then are they moved from. File "a.png", cause Corrupt and
// detail "bad header" give "a.png: corrupt: bad header".
LoadError::LoadError(Cause why, std::string file, std::string more)
    : std::runtime_error(file + ": " + CauseText(why) + (more.empty() ? "" : ": " + more)),
      cause(why),
      path(std::move(file)),
      detail(std::move(more)) {}

// Composed afresh rather than taken from what(), which begins with the path; this text leaves the
// path out.
std::string LoadError::describe() const {
    std::string text = CauseText(cause);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

namespace {

std::string DescribeGrid(GridError::Cause cause, int xTiles, int yTiles, const Limits& limits) {
    std::string text =
        "a grid of " + std::to_string(xTiles) + " \u00d7 " + std::to_string(yTiles) + " tiles ";
    // The limits matter only past this line: a grid without pixels is described by its tile counts
    // alone.
    if (cause == GridError::Cause::NoPixels) return text + "holds no pixels";
    return text + "is " + DescribeOverLimit(GridPixels(xTiles), GridPixels(yTiles), limits);
}

}  // namespace

GridError::GridError(Cause why, int across, int down, const Limits& limits)
    : std::runtime_error(DescribeGrid(why, across, down, limits)),
      cause(why),
      xTiles(across),
      yTiles(down),
      maxPixels(limits.maxPixels) {}

std::string GridError::describe() const {
    return what();
}

namespace {

// The base is mentioned only when above 0: limit 1000 and base 24 begin "more than 1000 unique
// tiles (tile numbers from 24)".
std::string DescribeTileSet(TileSetError::Cause cause, std::uint64_t limit, std::uint32_t base) {
    switch (cause) {
        case TileSetError::Cause::TooManyTiles:
            return "more than " + std::to_string(limit) + " unique tiles" +
                   (base > 0 ? " (tile numbers from " + std::to_string(base) + ")" : "") +
                   ", and a map numbers at most " + std::to_string(kMapTiles);
    }
    return "invalid";
}

}  // namespace

TileSetError::TileSetError(Cause why, std::uint64_t allowed, std::uint32_t first)
    : std::runtime_error(DescribeTileSet(why, allowed, first)),
      cause(why),
      limit(allowed),
      base(first) {}

std::string TileSetError::describe() const {
    return what();
}

FileError::FileError(Cause why, std::string file, int error, std::string what)
    : std::runtime_error(std::move(what)), cause(why), path(std::move(file)), sysErrno(error) {}

// Works on the number passed in, not on errno itself, so the getrlimit call below cannot disturb
// the answer.
FileError::Cause FileError::CauseOf(int sysErrno) {
    switch (sysErrno) {
        case ENOENT:
            return Cause::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return Cause::AccessDenied;
        case EISDIR:
            return Cause::Folder;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return Cause::BadPath;
        // A write can fail this way through the process's own file size limit or the file
        // system's. A finite soft limit is taken as the reason; with none, or when it cannot be
        // read, the cause is DiskFull.
        case EFBIG: {
            struct rlimit limit {};
            if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                return Cause::FileSizeLimit;
            return Cause::DiskFull;
        }
        case ENOSPC:
        case EDQUOT:
            return Cause::DiskFull;
        case ETXTBSY:
        case EBUSY:
            return Cause::SharingViolation;
        default:
            return Cause::Generic;
    }
}

}  // namespace tiles
