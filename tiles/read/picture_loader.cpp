#include "tiles/read/picture_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "tiles/read/picture_source.h"

namespace tiles {

namespace {

// Rows read per step when a streamed picture is gathered: few enough to stay in the cache
// while their alpha is cleared.
constexpr int kRowsPerStep = 16;

// Reads every row of the source into a surface; the surface keeps no alpha. progress, when
// given, hears of every step.
CImage ReadWhole(PictureSource& source, const CImage::LoadProgress& progress) {
    const int width = source.Width();
    const int height = source.Height();
    std::vector<Rgba> pixels;
    auto clearAlpha = [](Rgba* p, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) p[i] &= 0x00FFFFFFu;
    };
    if (!source.Streams()) {
        pixels = source.ReadRest();
        clearAlpha(pixels.data(), pixels.size());
        if (progress) progress(height, height);
    } else {
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; y += kRowsPerStep) {
            const int rows = std::min(kRowsPerStep, height - y);
            Rgba* out =
                pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            source.ReadRows(rows, out);
            clearAlpha(out, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
            if (progress) progress(y + rows, height);
        }
    }
    CImage image;
    image.Attach(width, height, 24, std::move(pixels));
    return image;
}

template <typename Open>
CImage LoadWith(Open open, const std::string& name, const CImage::LoadProgress& progress = {}) {
    try {
        const std::unique_ptr<PictureSource> source = open();
        return ReadWhole(*source, progress);
    } catch (const std::bad_alloc&) {
        // The size passed the limits but the machine could not hold it.
        throw LoadError(LoadError::Cause::TooLarge, name, "not enough memory to decode it");
    }
}

}  // namespace

CImage LoadPicture(const std::string& path, const Limits& limits) {
    return LoadWith([&] { return OpenPicture(path, limits); }, path);
}

CImage DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                     const Limits& limits) {
    return LoadWith([&] { return OpenPicture(bytes, name, limits); }, name);
}

// The surface's own loading, kept here so that the surface knows nothing of file formats.

int CImage::Load(const std::string& path, const Limits& limits, const LoadProgress& progress) {
    Destroy();
    m_lastError.reset();
    try {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            const int err = errno;
            throw LoadError(
                err == ENOENT ? LoadError::Cause::Missing : LoadError::Cause::Unreadable, path,
                std::strerror(err));
        }
        if (!S_ISREG(st.st_mode)) {
            throw LoadError(LoadError::Cause::Unreadable, path,
                            S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        }
        // A file named "-" is that file here, not standard input.
        *this = LoadWith([&] { return OpenPicture(path == "-" ? "./-" : path, limits); }, path,
                         progress);
        return 0;
    } catch (const LoadError& e) {
        Destroy();
        m_lastError = e;
        return 1;
    }
}

int CImage::LoadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                           const Limits& limits) {
    Destroy();
    m_lastError.reset();
    try {
        *this = DecodePicture(bytes, name, limits);
        return 0;
    } catch (const LoadError& e) {
        Destroy();
        m_lastError = e;
        return 1;
    }
}

}  // namespace tiles
