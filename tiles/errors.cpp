#include "tiles/errors.h"

#include <sys/resource.h>

#include <cerrno>

#include "tiles/tile_layout.h"

namespace tiles {

namespace {

const char* CauseText(LoadError::Cause cause) {
    switch (cause) {
        case LoadError::Cause::Missing:
            return "missing";
        case LoadError::Cause::Unreadable:
            return "unreadable";
        case LoadError::Cause::UnknownType:
            return "not a BMP, GIF, JPEG, PNG, PNM or TGA picture";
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
    return "invalid";
}

}  // namespace

LoadError::LoadError(Cause cause, std::string path, std::string detail)
    : std::runtime_error(path + ": " + CauseText(cause) + (detail.empty() ? "" : ": " + detail)),
      cause(cause),
      path(std::move(path)),
      detail(std::move(detail)) {}

std::string LoadError::describe() const {
    std::string text = CauseText(cause);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

namespace {

std::string DescribeGrid(GridError::Cause cause, int xTiles, int yTiles, const Limits& limits) {
    std::string text =
        "a grid of " + std::to_string(xTiles) + " \u00d7 " + std::to_string(yTiles) + " tiles ";
    if (cause == GridError::Cause::NoPixels) return text + "holds no pixels";
    return text + "is " + DescribeOverLimit(GridPixels(xTiles), GridPixels(yTiles), limits);
}

}  // namespace

GridError::GridError(Cause cause, int xTiles, int yTiles, const Limits& limits)
    : std::runtime_error(DescribeGrid(cause, xTiles, yTiles, limits)),
      cause(cause),
      xTiles(xTiles),
      yTiles(yTiles),
      maxPixels(limits.maxPixels) {}

std::string GridError::describe() const {
    return what();
}

FileError::FileError(Cause cause, std::string path, int sysErrno, std::string what)
    : std::runtime_error(std::move(what)),
      cause(cause),
      path(std::move(path)),
      sysErrno(sysErrno) {}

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
