/*
 * Keeps one file open and reads byte ranges of it by offset. The constructor leaves either a
 * usable descriptor or an exception, and ReadAt relies on that. Reads do not move a shared file
 * position, so they may come in any order.
 */
#include "tiles/read/tile_data_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiles/errors.h"

namespace tiles {

TileDataInput::TileDataInput(const std::string& path) : m_path(path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw FileError(FileError::CauseOf(errno), path, errno, path + ": " + std::strerror(errno));
    struct stat st {};
    // A constructor that throws gets no destructor call, so each refusal from here on closes the
    // descriptor itself.
    if (::fstat(m_fd, &st) != 0) {
        // close may overwrite errno, so the cause is saved first.
        const int error = errno;
        ::close(m_fd);
        throw FileError(FileError::CauseOf(error), path, error, path + ": " + std::strerror(error));
    }
    // Opening a folder read-only succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        throw FileError(FileError::CauseOf(EISDIR), path, EISDIR,
                        path + ": " + std::strerror(EISDIR));
    }
    m_size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

TileDataInput::~TileDataInput() {
    if (m_fd >= 0) ::close(m_fd);
}

void TileDataInput::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    while (!out.empty()) {
        // pread may return less than was asked: if 40 of 64 bytes arrive, the next round asks for
        // 24 at offset + 40.
        const ssize_t n = ::pread(m_fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw FileError(FileError::CauseOf(errno), m_path, errno,
                            m_path + ": " + std::strerror(errno));
        if (n == 0)
            throw FileError(FileError::Cause::Changed, m_path, 0,
                            m_path + ": it ended before its last tile");
        out = out.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

}  // namespace tiles
