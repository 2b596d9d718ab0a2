/*
 * Reads a file into memory up to a byte limit, or reports a file's size from its path alone.
 * System errors and folders leave through Fail and an exceeded limit through TooLarge, both as
 * FileError. Fd closes the descriptor on every way out of the read, exceptions included.
 */
#include "tiles/read/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiles/errors.h"

namespace tiles {

namespace {

// The code is a parameter so that EISDIR, which no failed call has set here, is reported like a
// real errno.
[[noreturn]] void Fail(const std::string& path, int err, const std::string& doing) {
    throw FileError(FileError::CauseOf(err), path, err,
                    path + ": " + doing + ": " + std::strerror(err));
}

[[noreturn]] void TooLarge(const std::string& path, std::uint64_t maxBytes) {
    throw FileError(FileError::Cause::TooLarge, path, 0,
                    path + ": more than " + std::to_string(maxBytes) + " bytes");
}

// A file descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    // A copy would close the same descriptor number a second time, perhaps after it had been given
    // to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports the result; the descriptor is gone either way.
    int Close() {
        int fd = m_fd;
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

  private:
    int m_fd;
};

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) Fail(path, errno, "cannot open");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) Fail(path, errno, "cannot read");
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot read");
    std::vector<std::uint8_t> bytes;
    // The reported size only allows an early refusal and a single allocation. The loop below still
    // counts for itself, since a file can grow while it is read and a pipe has no size to report.
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) TooLarge(path, maxBytes);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal arrived before any data, so the read is tried again.
            if (errno == EINTR) continue;
            Fail(path, errno, "cannot read");
        }
        if (n == 0) break;
        // Checked before the insert, so bytes never holds more than maxBytes. With a limit of
        // 100000, a first read of 65536 leaves room for 34464; one byte more is refused, while
        // exactly the limit passes.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) TooLarge(path, maxBytes);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// The file is not opened, so the size can be had without permission to read it, and it may have
// changed by the time of a later read.
std::uint64_t FileSizeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) Fail(path, errno, "cannot open");
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot open");
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace tiles
