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
#include <utility>

#include "tiles/worker_thread.h"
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
// had been written back. So each time this much has been written out since the last time, the
// runs written so far are synced and replaced on a thread of their own (on tmpfs only
// replaced), and Commit has only the rest to put down and name (its sync took 2.3 ms in place
// of 14 for the 100-sprite batch with four outputs each; 4 MiB left it 5 ms, 1 MiB gained
// nothing more). Each costs one more flush of the disk's cache.
constexpr std::uint64_t kEarlyBytes = 2 << 20;

}  // namespace

// The group's threads. One writes out the runs handed to it, in order, while the caller
// converts, and whenever it has nothing to write replaces the runs synced so far; the other
// syncs the file system, each time enough has been written out, while the first goes on.
// (Replacing on a thread of its own beside the writer made both, and the caller, wait on the
// file system's locks; replacing only when nothing waits to be written keeps the caller's room
// for kept bytes free.)
class CommitGroup::Threads {
  public:
    Threads(CommitGroup& group, std::atomic<std::size_t>* slot)
        : m_group(group),
          m_slot(slot),
          m_writer(std::make_unique<WorkerThread>([this] { Write(); })) {}
    ~Threads() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_syncWake.notify_all();
        m_writer.reset();  // joins them
        m_syncer.reset();
        if (m_syncFd >= 0) ::close(m_syncFd);
    }

    void Add(Held* h) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(h);
        }
        m_wake.notify_one();
    }

    bool CaughtUp() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.empty();
    }

    // Returns once every run handed over is written out and neither thread is at a run. A sync
    // under way is left to end on its own: its runs are Commit's, whose own sync covers them.
    void Drain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_queue.empty() && !m_writing && !m_marking; });
        ++m_generation;
        if (m_syncFd >= 0) {  // not taken up yet
            ::close(m_syncFd);
            m_syncFd = -1;
            m_syncing.clear();
            m_syncBusy = false;
        }
        m_replaceWanted = false;
    }

  private:
    void Write() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || m_replaceWanted; });
            if (m_stop) return;  // what is still queued is dropped with the group
            m_writing = true;
            if (m_queue.empty()) {
                m_replaceWanted = false;
                lock.unlock();
                m_group.ReplaceSynced();
            } else {
                Held* h = m_queue.front();
                m_queue.pop_front();
                lock.unlock();
                if (m_slot) m_slot->store(h->tag + 1);
                if (m_group.WriteOut(*h)) StartSync();
                if (m_slot) m_slot->store(0);
            }
            lock.lock();
            m_writing = false;
            m_done.notify_all();
        }
    }

    // On the writer's thread: the runs written out and not synced go to the syncer, unless a
    // sync is under way; on tmpfs, which has nothing to sync, they count as synced at once.
    void StartSync() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_syncBusy) return;
        }
        int fd = -1;
        std::vector<Held*> round = m_group.Unsynced(fd);
        if (round.empty()) return;
        if (fd < 0) {
            m_group.MarkSynced(round, true);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replaceWanted = true;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_syncer) {
            try {
                m_syncer = std::make_unique<WorkerThread>([this] { Sync(); });
            } catch (const std::system_error&) {
                ::close(fd);
                return;  // the runs wait for Commit
            }
        }
        m_syncing = std::move(round);
        m_syncFd = fd;
        m_syncGeneration = m_generation;
        m_syncBusy = true;
        m_syncWake.notify_one();
    }

    void Sync() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_syncWake.wait(lock, [&] { return m_stop || m_syncFd >= 0; });
            if (m_stop) return;
            const int fd = m_syncFd;
            const std::uint64_t generation = m_syncGeneration;
            const std::vector<Held*> round = std::move(m_syncing);
            m_syncFd = -1;
            m_syncing.clear();
            lock.unlock();
            const bool synced = ::syncfs(fd) == 0;
            ::close(fd);
            lock.lock();
            if (generation == m_generation) {
                m_marking = true;  // Drain waits: the runs are still looked at
                lock.unlock();
                m_group.MarkSynced(round, synced);
                lock.lock();
                m_marking = false;
                m_replaceWanted = true;
                m_wake.notify_one();
                m_done.notify_all();
            }
            m_syncBusy = false;
        }
    }

    CommitGroup& m_group;
    std::atomic<std::size_t>* const m_slot;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_syncWake, m_done;
    std::deque<Held*> m_queue;
    bool m_writing = false;
    // The runs to sync and the descriptor, until the syncer takes them up; they count only while
    // their generation lasts: a Drain starts a new one. One sync at a time (m_syncBusy), then
    // the runs are marked (m_marking).
    std::vector<Held*> m_syncing;
    int m_syncFd = -1;
    bool m_syncBusy = false, m_marking = false;
    std::uint64_t m_generation = 0, m_syncGeneration = 0;
    bool m_replaceWanted = false;
    bool m_stop = false;
    std::unique_ptr<WorkerThread> m_syncer;  // started by the first sync
    std::unique_ptr<WorkerThread> m_writer;  // last: it starts once the rest is there
};

CommitGroup::CommitGroup() = default;
CommitGroup::~CommitGroup() = default;  // the threads first, then the sets they may be on

std::uint64_t CommitGroup::KeepFor(std::uint64_t room) const {
    const std::uint64_t all = std::min<std::uint64_t>(room, 8 << 20);
    const std::uint64_t taken = m_keptTaken.load();
    return all > taken ? all - taken : 0;
}

bool CommitGroup::WriteOut(Held& h) {
    try {
        h.set->WriteKept();
        if (h.finish) std::exchange(h.finish, {})();
        // Starting the write-back costs the thread as much as writing the bytes did (on ext4,
        // where blocks are allocated then): it is left to the next sync while runs wait.
        if (CaughtUp()) h.set->StartWriteBack();
    } catch (const FileError& e) {
        h.failed = e;
    } catch (const std::bad_alloc&) {
        const std::string path = h.set->m_outputs.empty() ? "" : h.set->m_outputs[0]->Path();
        h.failed = FileError(FileError::CauseOf(ENOMEM), path, ENOMEM,
                             path + ": cannot write: " + std::strerror(ENOMEM));
    }
    h.finish = {};
    m_keptTaken.fetch_sub(h.kept);
    const std::uint64_t bytes = h.failed ? 0 : h.set->StagedBytes();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (h.failed) h.set.reset();  // its files, and what it still kept, go now
        h.written = true;
    }
    m_unsynced += bytes;
    return m_unsynced >= kEarlyBytes;
}

// The runs written out and not synced, from the oldest, and in fd a descriptor to sync them
// through: a duplicate of the oldest one's folder, which was opened before any of their bytes
// were written, so that a failed write-back of theirs is told to it. fd is -1 on tmpfs, which
// needs no sync. None where one sync does not stand for their files.
std::vector<CommitGroup::Held*> CommitGroup::Unsynced(int& fd) {
    std::vector<Held*> round;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& h : m_held) {
            if (!h->written) break;
            if (h->set && !h->synced && !h->syncEach) round.push_back(h.get());
        }
    }
    fd = -1;
    if (round.empty()) return round;
    m_unsynced = 0;
    const std::vector<int> first = round.front()->set->StagedFileSystems();
    struct stat st;
    if (first.empty() || ::fstat(first[0], &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    const unsigned long type = FileSystemOf(first[0]);
    if (!SyncfsReachesEveryFile(type)) return {};
    if (type != kTmpfs && (fd = ::dup(first[0])) < 0) return {};
    return round;
}

// The runs of a sync that held, those whose files are all on the file system synced, may be
// replaced early; where it failed, the failure was told to the descriptor of the oldest, so
// Commit syncs them file by file to find it.
void CommitGroup::MarkSynced(const std::vector<Held*>& round, bool synced) {
    struct stat device {};
    const std::vector<int> first = round.front()->set->StagedFileSystems();
    if (synced && ::fstat(first[0], &device) != 0) return;
    std::vector<Held*> marked;
    for (Held* h : round) {
        bool there = true;
        for (int fd : h->set->StagedFileSystems()) {
            struct stat st;
            there = there && ::fstat(fd, &st) == 0 && st.st_dev == device.st_dev;
        }
        if (!synced || there) marked.push_back(h);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Held* h : marked) (synced ? h->synced : h->syncEach) = true;
}

// On the writer's thread: the runs synced and not replaced, replaced as a group.
void CommitGroup::ReplaceSynced() {
    std::vector<Held*> round;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& h : m_held)
            if (h->set && h->synced && !h->done) round.push_back(h.get());
    }
    if (round.empty()) return;
    std::vector<Failure> failures;
    {
        InterruptHold hold;
        Replace(round, failures, hold);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sets themselves go at Commit, on the caller's thread: freeing them here made the
    // caller wait for the allocator's lock while it converted.
    for (Held* h : round) h->done = true;
    for (Failure& f : failures) m_failures.push_back(std::move(f));
}

// Names and replaces the sets, already synced, as one group, within hold: a cleanup signal that
// came before the first replacement ends the program with every target as it was.
void CommitGroup::Replace(const std::vector<Held*>& sets, std::vector<Failure>& failures,
                          InterruptHold& hold) {
    bool first = true;
    for (Held* h : sets) {
        if (!h->set) continue;
        try {
            h->set->Prepare(false);
            h->set->Name();
            if (first) hold.DieIfInterrupted();
            first = false;
            h->set->Replace();
        } catch (const FileError& e) {
            failures.push_back({h->tag, e});
            h->set.reset();  // its temporaries go
        }
    }
}

void CommitGroup::Take(std::unique_ptr<OutputSet> set, std::size_t tag,
                       std::function<void()> finish, std::uint64_t finishBytes) {
    if (set->m_committed) throw std::logic_error("CommitGroup::Take of a committed set");
    set->m_committed = true;
    auto held = std::make_unique<Held>();
    held->files = set->m_outputs.size();
    held->namedFiles = set->NamedTemporaries();
    held->finish = std::move(finish);
    held->kept = set->m_kept + (held->finish ? finishBytes : 0);
    held->set = std::move(set);
    held->tag = tag;
    Held* h = held.get();
    m_keptTaken.fetch_add(h->kept);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files += h->files;
        m_namedFiles += h->namedFiles;
        m_held.push_back(std::move(held));
    }
    if (!m_threads && !m_threadsFailed) {
        try {
            m_threads = std::make_unique<Threads>(*this, m_writingSlot);
        } catch (const std::system_error&) {
            m_threadsFailed = true;  // no thread to be had: written out here
        }
    }
    if (m_threads)
        m_threads->Add(h);
    else
        WriteOut(*h);  // and replaced at Commit
}

bool CommitGroup::CaughtUp() const {
    return !m_threads || m_threads->CaughtUp();
}

void CommitGroup::ShowWritingIn(std::atomic<std::size_t>* slot) {
    m_writingSlot = slot;
}

std::size_t CommitGroup::Files() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
}

std::size_t CommitGroup::NamedFiles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_namedFiles;
}

std::vector<CommitGroup::Failure> CommitGroup::Commit(bool leaveOpen) {
    if (m_threads) m_threads->Drain();
    // The threads are idle now: what follows is this thread's alone.
    std::vector<std::unique_ptr<Held>> owned = std::move(m_held);
    m_held.clear();
    std::vector<Failure> failures = std::move(m_failures);
    m_failures.clear();
    m_files = 0;
    m_namedFiles = 0;
    m_unsynced = 0;
    std::vector<Held*> held;
    for (auto& h : owned)
        if (!h->done) held.push_back(h.get());
    auto fail = [&](Held& h, const FileError& e) {
        failures.push_back({h.tag, e});
        h.set.reset();  // its temporaries go
    };
    for (Held* h : held)
        if (h->failed) fail(*h, *h->failed);

    InterruptHold hold;
    for (Held* h : held) {
        if (!h->set) continue;
        try {
            h->set->Prepare(false);
        } catch (const FileError& e) {
            fail(*h, e);
        }
    }

    // One syncfs per file system that can take it, through the oldest set's descriptor of it; a
    // set with a file elsewhere, on a file system whose syncfs failed, or whose early sync failed,
    // syncs its files one by one (which also names the file at fault).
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
    for (Held* h : held) {
        if (!h->set) continue;
        const std::vector<int> fileSystems = h->set->StagedFileSystems();
        if (h->synced ||
            (!h->syncEach && std::all_of(fileSystems.begin(), fileSystems.end(), syncedWhole)))
            continue;
        try {
            h->set->Prepare(true);
        } catch (const FileError& e) {
            fail(*h, e);
        }
    }
    Replace(held, failures, hold);
    if (leaveOpen)
        for (auto& h : owned) m_left.push_back(std::move(h));
    return failures;
}

}  // namespace tiles
