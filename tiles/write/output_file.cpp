#include "tiles/write/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>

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

// A seed from the kernel's random source. (std::random_device would first ask the processor
// about its random-number instructions, a trip to the hypervisor on a virtual machine.)
std::uint64_t RandomSeed() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
        seed =
            static_cast<std::uint64_t>(::getpid()) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed;
}

// ".NAME-XXXXXX", NAME cut (at a character boundary) so that the whole is at most 255 bytes.
std::string TemporaryName(const std::string& base) {
    static thread_local std::mt19937_64 random{RandomSeed()};
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t keep = std::min<std::size_t>(base.size(), 255 - 8);
    while (keep > 0 && keep < base.size() &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    std::string name = "." + base.substr(0, keep) + "-";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

// Creates a fresh file in folder under a temporary name; fd < 0 and errno set on failure.
int CreateTemporary(int folder, const std::string& base, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(base);
        const int fd =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// An unnamed file is given its name through /proc/self/fd where the system does not take the
// descriptor itself: without /proc it might not be.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the unnamed file fd the name name in folder, as linkat does (0, or -1 with errno set).
// The descriptor itself is named where the system allows it (Linux 6.10 on, for a file this
// process opened), which spares a walk through /proc that costs more than the link; else
// through /proc/self/fd. Refused by descriptor, the link says ENOENT, as it does when the folder
// is gone: only a link through /proc that then works shows that the system refuses.
int LinkUnnamed(int fd, int folder, const char* name) {
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int result = ::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
    if (result == 0) byDescriptor.store(false, std::memory_order_relaxed);
    return result;
}

// The folders, by the names they were opened under, where this process has made an unnamed
// file: there a staged file may be made later, off the caller's thread, with no fear that it
// needs a temporary name (the signal handler has places for few). A handful is kept; a batch
// writes into one folder.
class UnnamedFolders {
  public:
    static bool Known(const std::string& folder) {
        std::lock_guard<std::mutex> lock(s_mutex);
        return std::find(s_known.begin(), s_known.end(), folder) != s_known.end();
    }
    static void Add(const std::string& folder) {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_known.size() >= 16 ||
            std::find(s_known.begin(), s_known.end(), folder) != s_known.end())
            return;
        s_known.push_back(folder);
    }

  private:
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_known;
};

// Creates the file that stages an output in folder: unnamed where the file system allows, so
// that nothing is left behind whatever ends the program (even SIGKILL), else under a temporary
// name registered for the signal handler to remove. name is empty for an unnamed file; fd < 0
// and errno set on failure.
int CreateStaging(int folder, const std::string& base, mode_t mode, std::string& name, int& slot) {
    name.clear();
    if (CanNameUnnamedFiles()) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    InterruptHold hold;  // no signal between creating the name and registering it
    const int fd = CreateTemporary(folder, base, mode, name);
    if (fd < 0) {
        const int err = errno;
        name.clear();
        errno = err;
        return fd;
    }
    slot = RegisterTemporary(folder, name.c_str());
    return fd;
}

// Gives the unnamed file fd a temporary name in folder, registered for the signal handler;
// false with errno set on failure.
bool NameUnnamed(int fd, int folder, const std::string& base, std::string& name, int& slot) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(base);
        InterruptHold hold;
        if (LinkUnnamed(fd, folder, name.c_str()) == 0) {
            slot = RegisterTemporary(folder, name.c_str());
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    name.clear();
    errno = err;
    return false;
}

bool IsWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// Waits until a non-blocking descriptor takes bytes again.
void WaitWritable(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

// ---- One output -----------------------------------------------------------------------------

struct OutputFile::State {
    enum class Kind {
        Through,  // written straight to a descriptor
        Renamed,  // staged beside the target, renamed over it
        Copied,   // staged in the system's temporary folder, copied into the target
    };

    std::string path;  // as given
    std::string target;
    Kind kind = Kind::Through;
    int fd = -1;  // where the bytes go
    bool ownsFd = false;
    int folder = -1;  // Renamed: the target's folder
    bool folderSyncable = false;
    std::string folderPath;               // as folder was opened
    std::shared_ptr<const int> folderFd;  // closes folder once no output of the set uses it
    std::string base;                     // Renamed: the target's name in its folder
    std::string temporary;  // Renamed: the temporary's name in the folder, once it has one
    bool unnamed = false;   // Renamed: staged in an unnamed file, named only at Commit
    bool fresh = false;     // Renamed: no file had the target's name when it was staged
    bool linked = false;    // given the target's name by LinkFresh, which Unlink takes back
    bool replaced = false;  // its target holds the new bytes, by Replace
    int slot = -1;
    int targetFd = -1;  // Copied: the target, open for writing
    std::uint64_t end = 0;
    bool failed = false;
    // The target as staging found it: a regular file (with its owner and permissions), or none.
    bool exists = false;
    struct stat targetStat {};
    // Staged in a folder known to take unnamed files, the file itself not made yet: Create makes
    // it when the kept bytes are written out.
    bool deferred = false;
    // While keeping, the bytes wait in kept (keptSize of keptCapacity, the rest not cleared),
    // not in the file, until WriteKept; *keptInSet counts the capacity of the set's outputs,
    // at most *keepLimit.
    bool keeping = false;
    std::unique_ptr<char[]> kept;
    std::size_t keptSize = 0, keptCapacity = 0;
    std::uint64_t* keptInSet = nullptr;
    const std::uint64_t* keepLimit = nullptr;

    ~State() {
        RemoveTemporary();
        if (ownsFd && fd >= 0) ::close(fd);
        if (targetFd >= 0) ::close(targetFd);
    }

    void RemoveTemporary() {
        if (temporary.empty()) return;
        ::unlinkat(folder, temporary.c_str(), 0);
        UnregisterTemporary(slot);
        temporary.clear();
    }

    void Stage(const std::vector<std::unique_ptr<OutputFile>>& staged, bool mayDefer);
    void Create();
    void StageInTemporaryFolder();
    void WriteThrough(std::string_view bytes);
    void WriteAt(std::uint64_t offset, std::string_view bytes);
    bool Keep(std::uint64_t offset, std::string_view bytes);
    void WriteKept();
    void StartWriteBack();
    void Prepare(bool sync);
    void Name();
    bool LinkFresh();
    void Unlink();
    void Replace();
    void Reserve(int file, std::uint64_t size);
    void CopyInto(int file);
};

// staged: the set's outputs so far, whose open folders are shared. mayDefer: the set keeps its
// bytes in memory, so the staged file may be made when they are written out.
void OutputFile::State::Stage(const std::vector<std::unique_ptr<OutputFile>>& staged,
                              bool mayDefer) {
    if (path.empty()) Fail(path, ENOENT, "cannot open for writing");
    Resolved resolved = Resolve(path);
    if (resolved.ownFd >= 0) {
        if (!IsWritableDescriptor(resolved.ownFd))
            Fail(path, EBADF, "cannot write to descriptor " + std::to_string(resolved.ownFd));
        kind = Kind::Through;
        fd = resolved.ownFd;
        return;
    }
    target = std::move(resolved.target);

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
            kind = Kind::Through;
            fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) Fail(path, errno, "cannot open for writing");
            ownsFd = true;
            return;
        }
        // A file we may not write stays refused, even where its folder would allow a rename.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            Fail(path, errno, "cannot open for writing");
    }

    folderPath = FolderOf(target);
    base = FileName(target);
    if (base.empty()) Fail(path, EISDIR, "cannot open for writing");

    for (const auto& other : staged) {
        const State& o = *other->m_state;
        if (o.folderFd && o.folderPath == folderPath) {
            folder = o.folder;
            folderSyncable = o.folderSyncable;
            folderFd = o.folderFd;
            break;
        }
    }
    if (!folderFd) {
        folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderSyncable = folder >= 0;
        if (folder < 0 && errno == EACCES)  // a folder we may enter but not list
            folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 && (errno == ENOENT || errno == ENOTDIR))
            throw FileError(FileError::Cause::NoFolder, path, errno,
                            path + ": its folder does not exist");
        if (folder < 0) Fail(path, errno, "cannot open for writing");
        folderFd = std::shared_ptr<const int>(new int(folder), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
    }

    this->exists = exists;
    targetStat = st;
    InstallInterruptCleanup();
    kind = Kind::Renamed;
    // (Deferred only where the folder stands for the set's file system in a sync: see
    // OutputSet::StagedFileSystems.)
    if (mayDefer && folderSyncable && UnnamedFolders::Known(folderPath)) {
        deferred = true;
        return;
    }
    Create();
}

// Makes the staged file beside the target. An existing file's temporary stays private until it
// has the file's own permissions; a new one is created as the file would be (umask, default
// ACL).
void OutputFile::State::Create() {
    deferred = false;
    const struct stat& st = targetStat;
    fd = CreateStaging(folder, base, exists ? 0600 : 0666, temporary, slot);
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return StageInTemporaryFolder();
        Fail(path, err, "cannot create a temporary file beside it");
    }
    ownsFd = true;
    kind = Kind::Renamed;
    unnamed = temporary.empty();
    fresh = !exists;
    if (unnamed) UnnamedFolders::Add(folderPath);
    if (exists) {
        // Root keeps the owner; anyone keeps the group where allowed. Failing that, the file
        // still gets its bytes and its permissions.
        [[maybe_unused]] int ignored =
            ::fchown(fd, ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) Fail(path, errno, "cannot set permissions");
    }
}

// The folder forbids new files but the file itself may be written: the bytes are staged in the
// system's temporary folder, unnamed so that nothing is left there, and copied in at Commit.
void OutputFile::State::StageInTemporaryFolder() {
    folderFd.reset();
    folder = -1;
    targetFd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (targetFd < 0) Fail(path, errno, "cannot open for writing");

    const char* env = std::getenv("TMPDIR");
    const std::string scratch = env && *env ? env : "/tmp";
    fd = ::open(scratch.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files there: a named one, removed as soon as it is open.
        const int scratchFolder = ::open(scratch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (scratchFolder >= 0) {
            std::string name;
            InterruptHold hold;  // the name lives only in here
            fd = CreateTemporary(scratchFolder, "corvane", 0600, name);
            if (fd >= 0) ::unlinkat(scratchFolder, name.c_str(), 0);
            const int err = errno;
            ::close(scratchFolder);
            errno = err;
        }
    }
    if (fd < 0) Fail(path, errno, "cannot create a temporary file in " + scratch);
    ownsFd = true;
    kind = Kind::Copied;
}

void OutputFile::State::WriteThrough(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitWritable(fd);
            continue;
        }
        if (n <= 0) {
            failed = true;
            const int err = n < 0 ? errno : ENOSPC;
            Fail(path, err,
                 end > 0 ? "cannot write after " + std::to_string(end) + " bytes went out"
                         : std::string("cannot write"));
        }
        end += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::State::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - bytes.size()) {
        failed = true;
        throw FileError(FileError::Cause::TooLarge, path, 0,
                        path + ": cannot write past " + std::to_string(INT64_MAX) + " bytes");
    }
    if (keeping && Keep(offset, bytes)) return;
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30),
                                   static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            Fail(path, n < 0 ? errno : ENOSPC, "cannot write");
        }
        offset += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        end = std::max(end, offset);
    }
}

// Holds bytes at offset in memory while the set has room for them, counting what the buffer
// takes. False once this output has outgrown the room (or memory ran short): its kept bytes are
// then in its file, and so must the rest be.
bool OutputFile::State::Keep(std::uint64_t offset, std::string_view bytes) {
    const std::uint64_t last = offset + bytes.size();
    if (last > keptCapacity) {
        const std::uint64_t room = *keepLimit > *keptInSet ? *keepLimit - *keptInSet : 0;
        if (last - keptCapacity > room) {
            WriteKept();
            return false;
        }
        // Doubling where the room allows, so that a growing output is copied few times.
        const std::uint64_t capacity =
            std::max(last, std::min<std::uint64_t>(2 * keptCapacity, keptCapacity + room));
        std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
        if (!grown) {
            WriteKept();
            return false;
        }
        if (keptSize > 0) std::memcpy(grown.get(), kept.get(), keptSize);
        kept = std::move(grown);
        *keptInSet += capacity - keptCapacity;
        keptCapacity = static_cast<std::size_t>(capacity);
    }
    if (offset > keptSize) std::memset(kept.get() + keptSize, 0, offset - keptSize);
    if (!bytes.empty()) std::memcpy(kept.get() + offset, bytes.data(), bytes.size());
    keptSize = std::max<std::size_t>(keptSize, last);
    end = std::max(end, last);
    return true;
}

// Writes the bytes kept in memory to the staged file, making it first where that waited; from
// here on every write goes there.
void OutputFile::State::WriteKept() {
    if (!keeping) return;
    keeping = false;
    *keptInSet -= keptCapacity;
    const std::unique_ptr<char[]> bytes = std::move(kept);
    const std::size_t size = keptSize;
    keptSize = keptCapacity = 0;
    if (deferred) Create();
    WriteAt(0, std::string_view(bytes.get(), size));
}

// Starts writing the staged bytes to the disk without waiting, so that the sync that must come
// before the file is named finds less to do. Failures are left for that sync to report.
void OutputFile::State::StartWriteBack() {
    if (kind == Kind::Renamed && fd >= 0 && end > 0)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Reserves room for size bytes in file without moving its end, so that a full disk is found
// before the first old byte is overwritten. A file system that cannot reserve is written anyway.
void OutputFile::State::Reserve(int file, std::uint64_t size) {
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

// Copies the staged bytes into file over its old ones and cuts it to their length. Room is
// reserved first, so what can still fail here is the device itself.
void OutputFile::State::CopyInto(int file) {
    static const char kTorn[] = "cannot write, the file may be incomplete";
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t offset = 0; offset < end;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) Fail(path, got < 0 ? errno : EIO, "cannot read the staged bytes");
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            const ssize_t n =
                ::pwrite(file, chunk.data(), chunk.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail(path, n < 0 ? errno : ENOSPC, kTorn);
            offset += static_cast<std::uint64_t>(n);
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    if (::ftruncate(file, static_cast<off_t>(end)) != 0) Fail(path, errno, kTorn);
    if (::fsync(file) != 0) Fail(path, errno, kTorn);
}

// Everything that can fail before a target is touched, but naming an unnamed file (see Name).
// Without sync the caller makes the staged bytes durable before Name.
void OutputFile::State::Prepare(bool sync) {
    WriteKept();
    if (failed) Fail(path, EIO, "an earlier write failed");
    switch (kind) {
        case Kind::Through:
            return;
        case Kind::Renamed:
            if (sync && ::fsync(fd) != 0) Fail(path, errno, "cannot write");
            return;
        case Kind::Copied:
            return Reserve(targetFd, end);
    }
}

// An unnamed file that replaces an old one gets a temporary name beside its target, to be
// renamed over it; a fresh one is given the target's name itself (LinkFresh).
void OutputFile::State::Name() {
    if (kind != Kind::Renamed || !unnamed || fresh) return;
    if (!NameUnnamed(fd, folder, base, temporary, slot))
        Fail(path, errno, "cannot create a temporary file beside it");
    unnamed = false;
}

// An unnamed file for a name that no file had gets that name at once: one link, no temporary
// and no rename. True when it is done, or when this output is not such a file. A file that took
// the name since the output was staged (EEXIST) is replaced as an old one would be: the output is
// given a temporary name for Replace. Otherwise false with errno set.
bool OutputFile::State::LinkFresh() {
    if (kind != Kind::Renamed || !unnamed || !fresh) return true;
    if (LinkUnnamed(fd, folder, base.c_str()) == 0) {
        unnamed = false;
        linked = true;
        return true;
    }
    if (errno != EEXIST) return false;
    fresh = false;
    Name();
    return true;
}

// Takes back the name LinkFresh gave, if it still names this output's file, so that the target
// is again missing as it was.
void OutputFile::State::Unlink() {
    if (!linked) return;
    linked = false;
    unnamed = true;
    struct stat mine, there;
    if (::fstat(fd, &mine) == 0 &&
        ::fstatat(folder, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        ::unlinkat(folder, base.c_str(), 0);
}

void OutputFile::State::Replace() {
    if (linked) return;
    switch (kind) {
        case Kind::Through:
            if (ownsFd) {
                const int closing = fd;
                fd = -1;
                if (::close(closing) != 0 && errno != EINTR) Fail(path, errno, "cannot write");
            }
            return;
        case Kind::Copied:
            CopyInto(targetFd);
            return;
        case Kind::Renamed:
            break;
    }
    if (::renameat(folder, temporary.c_str(), folder, base.c_str()) == 0) {
        UnregisterTemporary(slot);
        temporary.clear();
        return;
    }
    const int err = errno;
    // A sticky folder refusing to replace another's file, or a file mounted on its own: the
    // file itself may be written, so the staged bytes are copied into it.
    if (err != EPERM && err != EACCES && err != EBUSY && err != EXDEV)
        Fail(path, err, "cannot replace");
    const int file = ::openat(folder, base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) Fail(path, err, "cannot replace");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file};
    Reserve(file, end);
    CopyInto(file);
    RemoveTemporary();
}

OutputFile::OutputFile(std::unique_ptr<State> state) : m_state(std::move(state)) {}
OutputFile::~OutputFile() = default;

const std::string& OutputFile::Path() const {
    return m_state->path;
}

bool OutputFile::Seekable() const {
    return m_state->kind != State::Kind::Through;
}

void OutputFile::Write(std::string_view bytes) {
    if (m_state->kind == State::Kind::Through) return m_state->WriteThrough(bytes);
    m_state->WriteAt(m_state->end, bytes);
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (!Seekable())
        throw std::logic_error(m_state->path + ": WriteAt on an output written through");
    m_state->WriteAt(offset, bytes);
}

// ---- The set --------------------------------------------------------------------------------

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

OutputFile& OutputSet::Add(const std::string& path) {
    if (m_committed) throw std::logic_error(path + ": OutputSet::Add after Commit");
    auto state = std::make_unique<OutputFile::State>();
    state->path = path;
    state->Stage(m_outputs, m_keepLimit > 0);
    KeepIfEmpty(*state);
    m_outputs.push_back(std::unique_ptr<OutputFile>(new OutputFile(std::move(state))));
    return *m_outputs.back();
}

void OutputSet::SyncFoldersLater() {
    m_syncFolders = false;
}

void OutputSet::KeepInMemory(std::uint64_t bytes) {
    m_keepLimit = bytes;
    for (auto& output : m_outputs) KeepIfEmpty(*output->m_state);
}

std::uint64_t OutputSet::KeepRoomLeft() const {
    return m_keepLimit > m_kept ? m_keepLimit - m_kept : 0;
}

void OutputSet::KeepIfEmpty(OutputFile::State& state) {
    if (m_keepLimit == 0 || state.kind == OutputFile::State::Kind::Through || state.end > 0) return;
    state.keeping = true;
    state.keptInSet = &m_kept;
    state.keepLimit = &m_keepLimit;
}

void OutputSet::WriteKept() {
    for (auto& output : m_outputs) output->m_state->WriteKept();
}

void OutputSet::StartWriteBack() {
    for (auto& output : m_outputs) output->m_state->StartWriteBack();
}

void OutputSet::Commit() {
    if (m_committed) throw std::logic_error("OutputSet::Commit called twice");
    m_committed = true;
    // A signal from here on waits: before the first target is replaced it ends the program with
    // nothing replaced; after that, once every target is replaced.
    InterruptHold hold;
    Prepare(true);
    Name();
    hold.DieIfInterrupted();
    Replace();
}

void OutputSet::Prepare(bool sync) {
    for (auto& output : m_outputs) output->m_state->Prepare(sync);
}

// Files staged in one folder are on one file system: the folder stands for them, opened before
// any of their bytes were written, so that a sync through it reports a write-back of theirs that
// failed (the system tells each descriptor of the errors since it was opened). A folder open
// only as a path cannot be synced through: its first staged file stands in.
std::vector<int> OutputSet::StagedFileSystems() const {
    std::vector<int> descriptors;
    std::vector<const int*> folders;
    for (const auto& output : m_outputs) {
        const OutputFile::State& state = *output->m_state;
        if (state.kind != OutputFile::State::Kind::Renamed) continue;
        if (std::find(folders.begin(), folders.end(), state.folderFd.get()) != folders.end())
            continue;
        folders.push_back(state.folderFd.get());
        descriptors.push_back(state.folderSyncable ? state.folder : state.fd);
    }
    return descriptors;
}

std::uint64_t OutputSet::StagedBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& output : m_outputs)
        if (output->m_state->kind == OutputFile::State::Kind::Renamed)
            bytes += output->m_state->end;
    return bytes;
}

std::size_t OutputSet::NamedTemporaries() const {
    return static_cast<std::size_t>(
        std::count_if(m_outputs.begin(), m_outputs.end(),
                      [](const auto& output) { return !output->m_state->temporary.empty(); }));
}

void OutputSet::Name() {
    for (auto& output : m_outputs) output->m_state->Name();
}

// Gives the fresh outputs their names first, then replaces the old files in turn; the caller
// holds signals. A name just made can be taken back and an old file replaced cannot, so a
// failure before the first old file is replaced leaves every target as it was.
void OutputSet::Replace() {
    bool oldReplaced = false;
    auto failed = [&](const FileError& e) -> FileError {
        std::vector<std::string> replaced;
        for (auto& output : m_outputs) {
            OutputFile::State& state = *output->m_state;
            if (!oldReplaced)
                state.Unlink();
            else if (state.linked || state.replaced)
                replaced.push_back(state.path);
        }
        if (replaced.empty()) return e;
        SyncFolders();
        std::string what = e.what();
        what += "; already replaced:";
        for (std::size_t i = 0; i < replaced.size(); ++i) what += (i ? ", " : " ") + replaced[i];
        FileError error(e.cause, e.path, e.sysErrno, what);
        error.replaced = replaced;
        return error;
    };
    for (auto& output : m_outputs) {
        OutputFile::State& state = *output->m_state;
        try {
            if (!state.LinkFresh()) Fail(state.path, errno, "cannot create");
        } catch (const FileError& e) {
            throw failed(e);
        }
    }
    for (auto& output : m_outputs) {
        OutputFile::State& state = *output->m_state;
        if (state.linked) continue;
        try {
            state.Replace();
        } catch (const FileError& e) {
            throw failed(e);
        }
        if (state.kind != OutputFile::State::Kind::Through) {
            state.replaced = true;
            oldReplaced = true;
        }
    }
    SyncFolders();
}

// Each folder that got a renamed file, once. The renames have happened; a folder that cannot be
// synced (some network file systems) is no reason to call the save failed.
void OutputSet::SyncFolders() {
    if (!m_syncFolders) return;
    std::vector<std::pair<dev_t, ino_t>> synced;
    for (auto& output : m_outputs) {
        const OutputFile::State& state = *output->m_state;
        if (state.kind != OutputFile::State::Kind::Renamed || !state.folderSyncable) continue;
        struct stat st;
        if (::fstat(state.folder, &st) != 0) continue;
        if (std::find(synced.begin(), synced.end(), std::pair{st.st_dev, st.st_ino}) !=
            synced.end())
            continue;
        synced.emplace_back(st.st_dev, st.st_ino);
        ::fsync(state.folder);
    }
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

void SyncFolder(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

}  // namespace tiles
