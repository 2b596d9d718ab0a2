#include "tiles/write/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "tiles/errors.h"
#include "tiles/paths.h"
#include "tiles/write/interrupts.h"

namespace tiles {

namespace {

[[noreturn]] void Fail(const std::string& path, int err, const std::string& doing) {
    throw FileError(FileError::CauseOf(err), path, err,
                    path + ": " + doing + ": " + std::strerror(err));
}

// ---- Names ----------------------------------------------------------------------------------

// Our own open descriptor that path names ("-", /dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int OwnDescriptor(const std::string& path) {
    if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    if (path == "/dev/stdin") return STDIN_FILENO;
    // Every other name of a descriptor lies under /dev/ or /proc/.
    if (path.compare(0, 5, "/dev/") != 0 && path.compare(0, 6, "/proc/") != 0) return -1;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
        long long fd = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') return -1;
            fd = fd * 10 + (path[i] - '0');
            if (fd > INT_MAX) return -1;
        }
        return static_cast<int>(fd);
    }
    return -1;
}

struct Resolved {
    std::string target;  // the file a chain of links ends at (or would create)
    int ownFd = -1;      // or one of our descriptors, named on the way
    // What stat(target) would say, where the last lstat already told: 0 with st, ENOENT, or
    // -1 for not known.
    int statError = -1;
    struct stat st {};
};

// A link in a sticky folder that others may write (/tmp) is followed only when it is ours or the
// folder owner's, as the system does for a shell's `>`: another user could have planted it to
// point at one of our files.
void RefusePlantedLink(const std::string& path, const std::string& link, const struct stat& st) {
    struct stat folder;
    if (::stat(FolderOf(link).c_str(), &folder) != 0) return;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || st.st_uid == folder.st_uid || st.st_uid == ::geteuid()) return;
    Fail(path, EACCES,
         "cannot open for writing: the link " + link +
             " belongs to another user in a shared sticky folder, and is not followed");
}

// Follows symbolic links one at a time, so that replacing writes the file a link names and the
// link stays as it was, and so that a link to /dev/stdout is seen as our descriptor.
Resolved Resolve(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= 40; ++hops) {
        if (int fd = OwnDescriptor(current); fd >= 0) return {current, fd};
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0) {
            const int known = errno == ENOENT ? ENOENT : -1;
            return {current, -1, known, {}};
        }
        if (!S_ISLNK(st.st_mode)) return {current, -1, 0, st};
        RefusePlantedLink(path, current, st);
        std::string link(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return {current, -1};
        if (n > PATH_MAX) Fail(path, ENAMETOOLONG, "cannot open for writing");
        link.resize(static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') {
            current = link;
        } else {
            const std::size_t slash = current.rfind('/');
            current =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
    }
    Fail(path, ELOOP, "cannot open for writing");
}

// ---- Temporaries ----------------------------------------------------------------------------

constexpr char kMark[] = ".corvane-";

// ".NAME.corvane-PID-N", NAME cut (at a character boundary) so that the whole is at most 255
// bytes. The process id tells a later run whether the temporary's maker is still alive.
std::string TemporaryName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    const std::string tail = kMark + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    std::size_t keep = std::min<std::size_t>(base.size(), 254 - tail.size());
    while (keep > 0 && keep < base.size() &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + base.substr(0, keep) + tail;
}

// The process id in a temporary's name, or 0 for a name this program does not make.
pid_t MakerOf(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    const std::size_t mark = name.rfind(kMark);
    if (mark == std::string::npos || mark == 0) return 0;
    const std::size_t dash = name.find('-', mark + sizeof kMark - 1);
    auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && to - from <= 10 &&
               std::all_of(name.begin() + from, name.begin() + to,
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(mark + sizeof kMark - 1, dash) ||
        !digits(dash + 1, name.size()))
        return 0;
    const long long pid = std::atoll(name.c_str() + mark + sizeof kMark - 1);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Creates a fresh file in folder under a temporary name, registered for the signal handler to
// remove; fd < 0 and errno set on failure.
int CreateTemporary(int folder, const std::string& base, mode_t mode, std::string& name,
                    int& slot) {
    InterruptHold hold;  // no signal between creating the name and registering it
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(base);
        const int fd =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            slot = RegisterTemporary(folder, name.c_str());
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    name.clear();
    errno = err;
    return -1;
}

bool IsWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// Writes all of bytes at offset (or, at offset < 0, at the descriptor's own position, waiting
// while a non-blocking one is full), adding what went out to *written when given. Returns 0, or
// the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes, std::int64_t offset,
             std::uint64_t* written = nullptr) {
    while (!bytes.empty()) {
        const std::size_t size = std::min<std::size_t>(bytes.size(), 1 << 30);
        const ssize_t n =
            offset < 0 ? ::write(fd, bytes.data(), size) : ::pwrite(fd, bytes.data(), size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && offset < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            continue;
        }
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        if (offset >= 0) offset += n;
        if (written) *written += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Reserves room for size bytes in file without moving its end, so that a full disk is found
// before the first old byte is overwritten. A file system that cannot reserve is written anyway.
void Reserve(const std::string& path, int file, std::uint64_t size) {
    struct stat st;
    if (::fstat(file, &st) != 0) Fail(path, errno, "cannot write");
    if (size <= static_cast<std::uint64_t>(st.st_size)) return;
    int err = 0;
    do {
        err = ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    } while (err == EINTR);
    if (err == 0 || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return;
    Fail(path, err, "cannot reserve " + std::to_string(size) + " bytes");
}

// Copies size staged bytes from into file over its old ones, cuts it to their length and syncs
// it. Room was reserved, so what can still fail here is the device itself.
void CopyInto(const std::string& path, int from, int file, std::uint64_t size) {
    static const char kTorn[] = "cannot write, the file may be incomplete";
    std::vector<char> buffer(std::min<std::uint64_t>(size, 1 << 20));
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) Fail(path, got < 0 ? errno : EIO, "cannot read the staged bytes");
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        if (int err = WriteAll(file, chunk, static_cast<std::int64_t>(offset)))
            Fail(path, err, kTorn);
        offset += static_cast<std::uint64_t>(got);
    }
    if (::ftruncate(file, static_cast<off_t>(size)) != 0) Fail(path, errno, kTorn);
    if (::fsync(file) != 0) Fail(path, errno, kTorn);
}

// The mount a file lies on, from its descriptor or its name in folder; 0 where the system does
// not say.
std::uint64_t MountOf(int folder, const char* name) {
    struct statx sx;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH), STATX_MNT_ID,
                &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

}  // namespace

// ---- The three kinds of output --------------------------------------------------------------

void OutputFile::Fail(int err, const std::string& doing) {
    m_failed = true;
    tiles::Fail(m_path, err, doing);
}

// A folder that outputs are written into, open once for the set's outputs in it.
struct OutputSet::Folder {
    std::string path;  // as opened
    int fd = -1;
    bool syncable = false;  // open for reading, not only as a path
    bool renamed = false;   // a file was renamed into it
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// A file staged in a descriptor of its own, written anywhere.
class StagedFile : public OutputFile {
  public:
    StagedFile(std::string path, int fd) : OutputFile(std::move(path)), m_fd(fd) {}
    ~StagedFile() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Seekable() const override { return true; }
    void Write(std::string_view bytes) override { WriteAt(m_end, bytes); }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override {
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - bytes.size()) {
            m_failed = true;
            throw FileError(FileError::Cause::TooLarge, m_path, 0,
                            m_path + ": cannot write past " + std::to_string(INT64_MAX) + " bytes");
        }
        if (int err = WriteAll(m_fd, bytes, static_cast<std::int64_t>(offset)))
            Fail(err, "cannot write");
        m_end = std::max<std::uint64_t>(m_end, offset + bytes.size());
    }

  protected:
    int m_fd;
};

// A regular file replaced whole: written to a temporary beside it, synced, renamed over it.
class ReplacedFile final : public StagedFile {
  public:
    ReplacedFile(std::string path, OutputSet::Folder& folder, std::string base, int fd,
                 std::string temporary, int slot)
        : StagedFile(std::move(path), fd),
          m_folder(folder),
          m_base(std::move(base)),
          m_temporary(std::move(temporary)),
          m_slot(slot) {}
    ~ReplacedFile() override {
        if (!m_temporary.empty()) ::unlinkat(m_folder.fd, m_temporary.c_str(), 0);
        UnregisterTemporary(m_slot);
    }

  private:
    void StartWriteBack() override { ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
    void Finish() override {
        if (::fsync(m_fd) != 0) Fail(errno, "cannot write");
    }
    void Replace() override {
        if (::renameat(m_folder.fd, m_temporary.c_str(), m_folder.fd, m_base.c_str()) == 0) {
            UnregisterTemporary(m_slot);
            m_temporary.clear();
            m_folder.renamed = true;
            return;
        }
        // A target that refuses the rename, though staging foresaw none (it was mounted on its
        // own meanwhile): the file itself may be written, so the bytes are copied into it.
        const int err = errno;
        if (err != EPERM && err != EACCES && err != EBUSY && err != EXDEV)
            Fail(err, "cannot replace");
        const int file = ::openat(m_folder.fd, m_base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (file < 0) Fail(err, "cannot replace");
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{file};
        Reserve(m_path, file, m_end);
        CopyInto(m_path, m_fd, file, m_end);
    }

    OutputSet::Folder& m_folder;
    const std::string m_base;  // the target's name in its folder
    std::string m_temporary;   // the temporary's name in the folder, until renamed
    int m_slot;
};

// A target that cannot be renamed over: the bytes are staged in a file of $TMPDIR (removed as
// soon as it is open) and copied into the target, its room reserved first.
class CopiedInFile final : public StagedFile {
  public:
    CopiedInFile(std::string path, const std::string& target) : StagedFile(std::move(path), -1) {
        m_target = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_target < 0) Fail(errno, "cannot open for writing");
        const char* env = std::getenv("TMPDIR");
        const std::string scratch = env && *env ? env : "/tmp";
        const int folder = ::open(scratch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::string name;
        int slot = -1;
        if (folder >= 0) {
            m_fd = CreateTemporary(folder, "corvane", 0600, name, slot);
            const int err = errno;
            if (m_fd >= 0) ::unlinkat(folder, name.c_str(), 0);
            UnregisterTemporary(slot);
            ::close(folder);
            errno = err;
        }
        if (m_fd < 0) Fail(errno, "cannot create a temporary file in " + scratch);
    }
    ~CopiedInFile() override {
        if (m_target >= 0) ::close(m_target);
    }

  private:
    void Finish() override { Reserve(m_path, m_target, m_end); }
    void Replace() override { CopyInto(m_path, m_fd, m_target, m_end); }

    int m_target = -1;  // open for writing
};

// A stream written through as the run goes: standard output, a pipe, a terminal, a device.
class StreamedFile final : public OutputFile {
  public:
    StreamedFile(std::string path, int fd, bool owned)
        : OutputFile(std::move(path)), m_fd(fd), m_owned(owned) {}
    ~StreamedFile() override {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    bool Seekable() const override { return false; }
    void Write(std::string_view bytes) override {
        if (int err = WriteAll(m_fd, bytes, -1, &m_end))
            Fail(err, m_end > 0 ? "cannot write after " + std::to_string(m_end) + " bytes went out"
                                : std::string("cannot write"));
    }
    void WriteAt(std::uint64_t, std::string_view) override {
        throw std::logic_error(m_path + ": WriteAt on an output written through");
    }

  private:
    void Finish() override {}
    void Replace() override {
        if (!m_owned) return;
        const int closing = std::exchange(m_fd, -1);
        if (::close(closing) != 0 && errno != EINTR) Fail(errno, "cannot write");
    }

    int m_fd;
    bool m_owned;
};

// The folders this process has cleared of dead processes' temporaries, by name, device and
// inode (a folder made where a removed one was may have its inode).
std::mutex g_clearedMutex;
std::vector<std::tuple<std::string, dev_t, ino_t>> g_cleared;

bool FirstVisit(const std::string& path, const struct stat& folder) {
    std::lock_guard lock(g_clearedMutex);
    const std::tuple key{path, folder.st_dev, folder.st_ino};
    if (std::find(g_cleared.begin(), g_cleared.end(), key) != g_cleared.end()) return false;
    g_cleared.push_back(key);
    return true;
}

// Removes the temporaries in the open folder fd whose maker is gone: regular files of ours
// under a name of this program's pattern, whose process id names no live process. A live run's
// temporaries (its process exists) and every other name are left alone.
void RemoveStale(const std::string& path, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !FirstVisit(path, st)) return;
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t maker = MakerOf(name);
        if (maker == 0 || maker == ::getpid()) continue;
        if (::kill(maker, 0) == 0 || errno != ESRCH) continue;
        struct stat file;
        if (::fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
            continue;
        ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(dir);
}

// True when a rename over the existing target (st) in folder would be refused: it is mounted
// on its own, or it is another user's in a sticky folder that is not ours. (Mounts, not devices,
// are compared: an overlay's files may report the device of the layer below.)
bool RefusesRename(int folder, const std::string& base, const struct stat& st) {
    struct stat f;
    if (::fstat(folder, &f) != 0) return false;
    const std::uint64_t folderMount = MountOf(folder, "");
    if (folderMount != 0 && folderMount != MountOf(folder, base.c_str())) return true;
    const uid_t me = ::geteuid();
    return (f.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && f.st_uid != me;
}

}  // namespace

// ---- The set --------------------------------------------------------------------------------

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

OutputFile& OutputSet::Add(const std::string& path) {
    if (m_committed) throw std::logic_error(path + ": OutputSet::Add after Commit");
    auto add = [&](std::unique_ptr<OutputFile> output) -> OutputFile& {
        m_outputs.push_back(std::move(output));
        return *m_outputs.back();
    };
    if (path.empty()) Fail(path, ENOENT, "cannot open for writing");
    Resolved resolved = Resolve(path);
    if (resolved.ownFd >= 0) {
        if (!IsWritableDescriptor(resolved.ownFd))
            Fail(path, EBADF, "cannot write to descriptor " + std::to_string(resolved.ownFd));
        return add(std::make_unique<StreamedFile>(path, resolved.ownFd, false));
    }
    const std::string target = std::move(resolved.target);
    struct stat st = resolved.st;
    const int statError = resolved.statError >= 0            ? resolved.statError
                          : ::stat(target.c_str(), &st) == 0 ? 0
                                                             : errno;
    const bool exists = statError == 0;
    if (!exists && statError != ENOENT) Fail(path, statError, "cannot open for writing");
    if (exists) {
        if (S_ISDIR(st.st_mode)) Fail(path, EISDIR, "cannot open for writing");
        if (!S_ISREG(st.st_mode)) {
            // Pipes, terminals and devices cannot be renamed over: their bytes go straight in.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) Fail(path, errno, "cannot open for writing");
            return add(std::make_unique<StreamedFile>(path, fd, true));
        }
        // A file we may not write stays refused, even where its folder would allow a rename.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            Fail(path, errno, "cannot open for writing");
    }

    const std::string folderPath = FolderOf(target), base = FileName(target);
    if (base.empty()) Fail(path, EISDIR, "cannot open for writing");
    auto found = std::find_if(m_folders.begin(), m_folders.end(),
                              [&](const auto& f) { return f->path == folderPath; });
    if (found == m_folders.end()) {
        auto folder = std::make_unique<Folder>();
        folder->path = folderPath;
        folder->fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder->syncable = folder->fd >= 0;
        if (folder->fd < 0 && errno == EACCES)  // a folder we may enter but not list
            folder->fd = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder->fd < 0 && (errno == ENOENT || errno == ENOTDIR))
            throw FileError(FileError::Cause::NoFolder, path, errno,
                            path + ": its folder does not exist");
        if (folder->fd < 0) Fail(path, errno, "cannot open for writing");
        if (folder->syncable) RemoveStale(folderPath, folder->fd);
        m_folders.push_back(std::move(folder));
        found = m_folders.end() - 1;
    }
    Folder& folder = **found;
    InstallInterruptCleanup();
    if (exists && RefusesRename(folder.fd, base, st))
        return add(std::make_unique<CopiedInFile>(path, target));

    // An existing file's temporary stays private until it has the file's own permissions; a new
    // one is created as the file would be (umask, default ACL).
    std::string temporary;
    int slot = -1;
    const int fd = CreateTemporary(folder.fd, base, exists ? 0600 : 0666, temporary, slot);
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return add(std::make_unique<CopiedInFile>(path, target));
        Fail(path, err, "cannot create a temporary file beside it");
    }
    OutputFile& output =
        add(std::make_unique<ReplacedFile>(path, folder, base, fd, temporary, slot));
    if (exists) {
        // Root keeps the owner; anyone keeps the group where allowed. Failing that, the file
        // still gets its bytes and its permissions.
        [[maybe_unused]] int ignored =
            ::fchown(fd, ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) output.Fail(errno, "cannot set permissions");
    }
    return output;
}

void OutputSet::SyncFoldersLater() {
    m_syncFolders = false;
}

void OutputSet::Commit() {
    if (m_committed) throw std::logic_error("OutputSet::Commit called twice");
    m_committed = true;
    for (auto& output : m_outputs) output->StartWriteBack();
    for (auto& output : m_outputs) {
        if (output->m_failed) Fail(output->Path(), EIO, "an earlier write failed");
        output->Finish();
    }
    std::vector<std::string> replaced;
    try {
        InterruptHold hold;  // from the first rename to the last
        for (auto& output : m_outputs) {
            output->Replace();
            if (output->Seekable()) replaced.push_back(output->Path());
        }
    } catch (const FileError& e) {
        if (replaced.empty()) throw;
        std::string what = e.what();
        what += "; already replaced:";
        for (std::size_t i = 0; i < replaced.size(); ++i) what += (i ? ", " : " ") + replaced[i];
        FileError error(e.cause, e.path, e.sysErrno, what);
        error.replaced = std::move(replaced);
        for (auto& folder : m_folders)
            if (folder->renamed && folder->syncable) ::fsync(folder->fd);
        throw error;
    }
    // The renames have happened; a folder that cannot be synced (some network file systems) is
    // no reason to call the save failed.
    if (m_syncFolders)
        for (auto& folder : m_folders)
            if (folder->renamed && folder->syncable) ::fsync(folder->fd);
}

TargetStatus StatOutputTarget(const std::string& path) {
    TargetStatus status;
    if (path.empty()) return status;
    Resolved resolved = Resolve(path);
    status.target = resolved.ownFd >= 0 ? path : std::move(resolved.target);
    if (resolved.ownFd < 0 && resolved.statError >= 0) {
        status.error = resolved.statError;
        status.st = resolved.st;
    } else {
        status.error = ::stat(status.target.c_str(), &status.st) == 0 ? 0 : errno;
    }
    return status;
}

void RemoveStaleTemporaries(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveStale(folder, fd);
    ::close(fd);
}

void SyncFolder(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

}  // namespace tiles
