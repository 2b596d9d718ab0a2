#include "tiles/write/commit_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "tiles/write/interrupts.h"

namespace tiles {

namespace {

constexpr unsigned long kTmpfs = 0x01021994UL;

// The type of the file system fd is on, 0 when unknown.
unsigned long FileSystemOf(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
}

// File systems whose syncfs writes every dirty file back and commits their metadata, and reports
// a failed write-back: there one syncfs stands for an fsync of each file on it. (A FUSE or
// network file system may answer syncfs without reaching the server's disk.)
bool SyncfsReachesEveryFile(unsigned long type) {
    switch (type) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0xF2F52010UL:  // F2FS
        case kTmpfs:        // nothing to write
            return true;
        default:
            return false;
    }
}

// A disk's write cache keeps what was written until it is told to flush, and a flush takes time
// in proportion to what it must put down: 12 MB took 14 ms here, however long before the bytes
// had been written back. So the file system is synced on a thread of its own each time this
// much has been written out since the last such sync, and the sync at Commit has only the rest
// to put down (2.3 ms in place of 14 for the 100-sprite batch with four outputs each; 4 MiB left
// it 5 ms, 1 MiB gained nothing more). Each costs one more flush of the disk's cache.
constexpr std::uint64_t kEarlySyncBytes = 2 << 20;

}  // namespace

// A thread that syncs a file system when asked, while the one that asked goes on; a request
// that comes while it syncs waits for the next round, and a newer one takes its place.
class EarlySync {
  public:
    EarlySync() : m_thread([this] { Run(); }) {}
    ~EarlySync() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_wanted >= 0) ::close(m_wanted);
    }
    // Takes fd, to sync its file system and close.
    void Ask(int fd) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_wanted >= 0) ::close(m_wanted);
            m_wanted = fd;
        }
        m_wake.notify_one();
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_wanted >= 0; });
            if (m_stop) return;
            const int fd = m_wanted;
            m_wanted = -1;
            lock.unlock();
            ::syncfs(fd);  // a failure is Commit's to find
            ::close(fd);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_wanted = -1;
    bool m_stop = false;
    std::thread m_thread;  // last: it starts once the rest is there
};

// The group's thread: it writes out the runs handed to it, in order, while the caller converts.
class CommitGroup::Writer {
  public:
    Writer(CommitGroup& group, std::atomic<std::size_t>* slot)
        : m_group(group), m_slot(slot), m_thread([this] { Run(); }) {}
    ~Writer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void Add(Held* h) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(h);
        }
        m_wake.notify_one();
    }

    // Has the file system of the folder open as folder synced soon, on a thread of its own,
    // through a descriptor of its own: the one Commit syncs through is still told of a failed
    // write-back. (A staged file standing in for a folder is passed over.)
    void SyncSoon(int folder) {
        const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        try {
            if (!m_sync) m_sync = std::make_unique<EarlySync>();
            m_sync->Ask(fd);
        } catch (const std::system_error&) {
            ::close(fd);
        }
    }

    // Returns once every run handed over is written out.
    void Drain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_queue.empty() && !m_busy; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;  // what is still queued is dropped with the group
            Held* h = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            if (m_slot) m_slot->store(h->tag + 1);
            m_group.WriteOut(*h);
            if (m_slot) m_slot->store(0);
            lock.lock();
            m_busy = false;
            m_done.notify_all();
        }
    }

    CommitGroup& m_group;
    std::atomic<std::size_t>* const m_slot;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Held*> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::unique_ptr<EarlySync> m_sync;  // made by the first SyncSoon, on the writer's thread
    std::thread m_thread;               // last: it starts once the rest is there
};

CommitGroup::CommitGroup() = default;
CommitGroup::~CommitGroup() = default;  // the writer first, then the sets it may be writing

std::uint64_t CommitGroup::KeepFor(std::uint64_t room) const {
    const std::uint64_t all = std::min<std::uint64_t>(room, 8 << 20);
    const std::uint64_t taken = m_keptTaken.load();
    return all > taken ? all - taken : 0;
}

void CommitGroup::WriteOut(Held& h) {
    try {
        h.set->WriteKept();
        h.set->StartWriteBack();
    } catch (const FileError& e) {
        h.failed = e;
    } catch (const std::bad_alloc&) {
        const std::string path = h.set->m_outputs.empty() ? "" : h.set->m_outputs[0]->Path();
        h.failed = FileError(FileError::CauseOf(ENOMEM), path, ENOMEM,
                             path + ": cannot write: " + std::strerror(ENOMEM));
    }
    if (h.failed) h.set.reset();  // its files, and what it still kept, go now
    m_keptTaken.fetch_sub(h.kept);
    if (h.set) SyncEarly(*h.set);
}

void CommitGroup::SyncEarly(const OutputSet& set) {
    if (!m_writer) return;
    m_unsynced += set.StagedBytes();
    if (m_unsynced < kEarlySyncBytes) return;
    m_unsynced = 0;
    const std::vector<int> fileSystems = set.StagedFileSystems();
    if (fileSystems.empty()) return;
    const unsigned long type = FileSystemOf(fileSystems[0]);
    if (type != kTmpfs && SyncfsReachesEveryFile(type)) m_writer->SyncSoon(fileSystems[0]);
}

void CommitGroup::Take(std::unique_ptr<OutputSet> set, std::size_t tag) {
    if (set->m_committed) throw std::logic_error("CommitGroup::Take of a committed set");
    set->m_committed = true;
    m_files += set->m_outputs.size();
    m_namedFiles += set->NamedTemporaries();
    const std::uint64_t kept = set->m_kept;
    m_keptTaken.fetch_add(kept);
    m_held.push_back(std::make_unique<Held>(Held{std::move(set), tag, kept, std::nullopt}));
    Held* h = m_held.back().get();
    if (!m_writer && !m_writerFailed) {
        try {
            m_writer = std::make_unique<Writer>(*this, m_writingSlot);
        } catch (const std::system_error&) {
            m_writerFailed = true;  // no thread to be had: written out here
        }
    }
    if (m_writer)
        m_writer->Add(h);
    else
        WriteOut(*h);
}

void CommitGroup::ShowWritingIn(std::atomic<std::size_t>* slot) {
    m_writingSlot = slot;
}

std::size_t CommitGroup::Files() const {
    return m_files;
}

std::size_t CommitGroup::NamedFiles() const {
    return m_namedFiles;
}

std::vector<CommitGroup::Failure> CommitGroup::Commit() {
    if (m_writer) m_writer->Drain();
    std::vector<std::unique_ptr<Held>> owned = std::move(m_held);
    m_held.clear();
    std::vector<Held*> held;
    for (auto& h : owned) held.push_back(h.get());
    m_files = 0;
    m_namedFiles = 0;
    std::vector<Failure> failures;
    auto fail = [&](Held& h, const FileError& e) {
        failures.push_back({h.tag, e});
        h.set.reset();  // its temporaries go
    };
    for (Held* h : held)
        if (h->failed) fail(*h, *h->failed);

    InterruptHold hold;
    for (Held* hp : held) {
        Held& h = *hp;
        if (!h.set) continue;
        try {
            h.set->Prepare(false);
        } catch (const FileError& e) {
            fail(h, e);
        }
    }

    // One syncfs per file system that can take it; a set with a file elsewhere, or on a file
    // system whose syncfs failed, syncs its files one by one (which also names the file at fault).
    std::vector<std::pair<dev_t, bool>> synced;  // file system, and whether its syncfs held
    auto syncedWhole = [&](int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return false;
        for (const auto& [device, ok] : synced)
            if (device == st.st_dev) return ok;
        const bool ok = SyncfsReachesEveryFile(FileSystemOf(fd)) && ::syncfs(fd) == 0;
        synced.emplace_back(st.st_dev, ok);
        return ok;
    };
    for (Held* hp : held) {
        Held& h = *hp;
        if (!h.set) continue;
        const std::vector<int> fileSystems = h.set->StagedFileSystems();
        if (std::all_of(fileSystems.begin(), fileSystems.end(), syncedWhole)) continue;
        try {
            h.set->Prepare(true);
        } catch (const FileError& e) {
            fail(h, e);
        }
    }

    bool first = true;
    for (Held* hp : held) {
        Held& h = *hp;
        if (!h.set) continue;
        try {
            h.set->Name();
            // A signal that came before the group's first rename ends the program now, with
            // every target of the group as it was.
            if (first) hold.DieIfInterrupted();
            first = false;
            h.set->Replace();
        } catch (const FileError& e) {
            fail(h, e);
        }
    }
    m_unsynced = 0;
    return failures;
}

}  // namespace tiles
