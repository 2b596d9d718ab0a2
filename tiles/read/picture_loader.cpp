#include "tiles/read/picture_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "tiles/read/open_picture.h"

namespace tiles {

namespace {

// Rows read per step when a streamed picture is gathered: few enough to stay in the cache
// while their alpha is dropped.
constexpr int kRowsPerStep = 16;

void DropAlpha(const Rgba* from, std::size_t count, Color* to) {
    for (std::size_t i = 0; i < count; ++i) to[i] = ColorOf(from[i]);
}

// Reads every row of the source into an Image; progress, when given, hears of every step.
Image ReadWhole(PictureSource& source, const LoadProgress& progress) {
    const int width = source.Width();
    const int height = source.Height();
    const auto rowPixels = static_cast<std::size_t>(width);
    Image image(width, height);
    if (!source.Streams()) {
        const std::vector<Rgba> pixels = source.ReadRest();
        DropAlpha(pixels.data(), pixels.size(), image.Row(0));
        if (progress) progress(height, height);
        return image;
    }
    std::vector<Rgba> rows(rowPixels * kRowsPerStep);
    for (int y = 0; y < height; y += kRowsPerStep) {
        const int count = std::min(kRowsPerStep, height - y);
        source.ReadRows(count, rows.data());
        DropAlpha(rows.data(), rowPixels * static_cast<std::size_t>(count), image.Row(y));
        if (progress) progress(y + count, height);
    }
    return image;
}

template <typename Open>
Image LoadWith(Open open, const std::string& name, const LoadProgress& progress = {}) {
    try {
        const std::unique_ptr<PictureSource> source = open();
        return ReadWhole(*source, progress);
    } catch (const std::bad_alloc&) {
        // The size passed the limits but the machine could not hold it.
        throw LoadError(LoadError::Cause::OutOfMemory, name,
                        "the machine could not give the memory to decode it");
    }
}

}  // namespace

Image LoadPicture(const std::string& path, const Limits& limits, const LoadProgress& progress) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        throw LoadError(err == ENOENT ? LoadError::Cause::Missing : LoadError::Cause::Unreadable,
                        path, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode))
        throw LoadError(LoadError::Cause::Unreadable, path,
                        S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    // A file named "-" is that file here, not standard input.
    PictureFile file(path == "-" ? "./-" : path, 1, limits, path);
    Image image = LoadWith([&] { return file.Read(limits); }, path, progress);
    // Rows of two versions of a file written meanwhile are no picture to show.
    file.CheckUnchanged();
    return image;
}

Image DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                    const Limits& limits) {
    return LoadWith([&] { return OpenPicture(bytes, name, limits); }, name);
}

}  // namespace tiles
