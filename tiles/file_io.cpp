#include "tiles/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "tiles/errors.h"

namespace tiles {

namespace {

[[noreturn]] void Fail(const std::string& path, int err, const std::string& doing) {
    throw FileError(FileError::CauseOf(err), path, err,
                    path + ": " + doing + ": " + std::strerror(err));
}

// A file descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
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

void WriteAll(int fd, std::string_view data, const std::string& path) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno, "cannot write");
        }
        if (n == 0) Fail(path, ENOSPC, "cannot write");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Where a link points, followed to its end, so that replacing writes the file it names and
// the link itself stays as it was. A dangling link resolves to the file it would create.
std::string ResolveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return current;
        link.resize(static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') {
            current = link;
        } else {
            std::size_t slash = current.rfind('/');
            current =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
    }
    return current;  // a loop: opening it reports ELOOP
}

void WriteInPlace(const std::string& path, std::string_view data) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) Fail(path, errno, "cannot open for writing");
    WriteAll(fd.get(), data, path);
    if (fd.Close() != 0) Fail(path, errno, "cannot close");
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) Fail(path, errno, "cannot open");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) Fail(path, errno, "cannot read");
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot read");
    std::vector<std::uint8_t> bytes;
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) Fail(path, EFBIG, "too large");
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno, "cannot read");
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) Fail(path, EFBIG, "too large");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::uint64_t FileSizeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) Fail(path, errno, "cannot open");
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot open");
    return static_cast<std::uint64_t>(st.st_size);
}

void ReplaceFileContents(const std::string& path, std::string_view data) {
    const std::string target = ResolveTarget(path);

    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot open for writing");
        // Devices, pipes and the like are written as they are: they cannot be renamed over.
        if (!S_ISREG(st.st_mode)) return WriteInPlace(target, data);
        // A file the user may not write stays refused, even where the folder allows a rename.
        if (::access(target.c_str(), W_OK) != 0) Fail(path, errno, "cannot open for writing");
    }

    std::string temp = target + ".tmp-XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        // No temporary can be made in the folder: an existing, writable file is written in
        // place; a new one is created directly, and removed again if writing it fails.
        if (exists) return WriteInPlace(target, data);
        try {
            return WriteInPlace(target, data);
        } catch (const FileError& e) {
            if (e.sysErrno != EACCES && e.sysErrno != EROFS && e.sysErrno != ENOENT)
                ::unlink(target.c_str());
            throw;
        }
    }

    struct Cleanup {
        std::string name;
        ~Cleanup() {
            if (!name.empty()) ::unlink(name.c_str());
        }
    } cleanup{temp};

    // New files get the usual mode under the umask; existing ones keep theirs.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) Fail(path, errno, "cannot set permissions");
    if (exists && ::geteuid() == 0) {
        // Root replacing someone's file keeps it theirs; failing that, the file is still right.
        [[maybe_unused]] int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);
    }

    WriteAll(fd.get(), data, path);
    if (::fsync(fd.get()) != 0) Fail(path, errno, "cannot write");
    if (fd.Close() != 0) Fail(path, errno, "cannot close");
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail(path, errno, "cannot replace");
    cleanup.name.clear();
}

}  // namespace tiles
