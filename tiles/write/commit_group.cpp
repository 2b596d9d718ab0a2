#include "tiles/write/commit_group.h"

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

// File systems whose syncfs writes every dirty file back and commits their metadata, and reports
// a failed write-back: there one syncfs stands for an fsync of each file on it. (A FUSE or
// network file system may answer syncfs without reaching the server's disk.)
bool SyncfsReachesEveryFile(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0xF2F52010UL:  // F2FS
        case 0x01021994UL:  // tmpfs: nothing to write
            return true;
        default:
            return false;
    }
}

}  // namespace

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
    std::thread m_thread;  // last: it starts once the rest is there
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
        const bool ok = SyncfsReachesEveryFile(fd) && ::syncfs(fd) == 0;
        synced.emplace_back(st.st_dev, ok);
        return ok;
    };
    for (Held* hp : held) {
        Held& h = *hp;
        if (!h.set) continue;
        const std::vector<int> files = h.set->StagedFiles();
        if (std::all_of(files.begin(), files.end(), syncedWhole)) continue;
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
    return failures;
}

}  // namespace tiles
