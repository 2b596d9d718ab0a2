// The outputs of many runs replaced together, so that a batch of small pictures pays for one
// sync of each file system it writes to rather than one per file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tiles/errors.h"
#include "tiles/write/interrupts.h"
#include "tiles/write/output_file.h"

namespace tiles {

class CommitGroup {
  public:
    // A run whose outputs could not be replaced: its tag and the error that names the file.
    struct Failure {
        std::size_t tag;
        FileError error;
    };

    CommitGroup();
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;
    // Sets not yet committed are dropped as an uncommitted OutputSet is: targets untouched.
    ~CommitGroup();

    // What the next run may keep of its outputs in memory (OutputSet::KeepInMemory) when room
    // is what its memory budget leaves: the bytes of earlier runs that the group's thread has
    // not written out yet count against room, and all together stay within 8 MiB.
    std::uint64_t KeepFor(std::uint64_t room) const;
    // Takes a run's outputs, written in full and not committed; they are replaced by the next
    // Commit at the latest. tag names the run in a Failure. The bytes the run kept in memory are
    // written to their files on the group's own thread while the caller goes on (and the files'
    // write-back to their disk started, when no other run waits). Each time 2 MiB has been
    // written out so, a second thread of the group syncs the file system, and the runs that sync
    // covers are then replaced as a group of their own, under Commit's promises, by the group's
    // thread whenever it has nothing to write (only where one sync of their file system stands
    // for their files; on tmpfs with no sync). finish, when given, runs on the group's thread
    // once the kept bytes are written, to write the run's last outputs (text made from what it
    // was handed); finishBytes, about the most memory it holds, counts as kept bytes until it
    // has run. A FileError it throws fails the run.
    void Take(std::unique_ptr<OutputSet> set, std::size_t tag, std::function<void()> finish = {},
              std::uint64_t finishBytes = 0);
    // True when the group's thread has no run waiting to be written out: a finish handed to
    // Take now would not hold up another's.
    bool CaughtUp() const;
    // The staged files held (each an open descriptor).
    std::size_t Files() const;
    // Of those, the ones staged under a temporary name (where the file system cannot make
    // unnamed files), each holding one of the few places the signal handler removes names from.
    std::size_t NamedFiles() const;
    // While the group's thread writes a run's kept bytes, *slot is that run's tag + 1, else 0, so
    // that the run can be named if the process dies meanwhile. Call before the first Take; slot
    // must outlive the group.
    void ShowWritingIn(std::atomic<std::size_t>* slot);
    // Commits every set taken since the last Commit and not replaced yet, and returns the
    // failures of all of them. Each staged file is on the disk before it is named and replaces
    // its target, as OutputSet::Commit promises, but on file systems whose sync of the whole
    // file system is known to reach every file (ext2/3/4, XFS, Btrfs, F2FS, tmpfs) that is one
    // sync for the group; elsewhere each file is synced. Cleanup signals are held over the whole
    // group: one that comes before the first target is replaced ends the program with none
    // replaced, after that once all are. A set that fails (also in writing its kept bytes) is
    // reported and the others are still replaced. With leaveOpen the sets' descriptors and
    // memory are kept until the group goes, for a caller that ends the process next, which
    // closes them faster than closing each.
    std::vector<Failure> Commit(bool leaveOpen = false);

  private:
    struct Held {
        std::unique_ptr<OutputSet> set;  // none once replaced or failed
        std::size_t tag = 0;
        std::size_t files = 0, namedFiles = 0;
        std::function<void()> finish;
        std::uint64_t kept = 0;           // bytes in memory when taken, finish's with them
        std::optional<FileError> failed;  // writing them
        bool written = false;             // by WriteOut
        bool synced = false;              // by an early sync that held
        bool syncEach = false;            // an early sync failed: Commit syncs each file
        bool done = false;                // replaced early
    };
    class Threads;
    // Writes h's kept bytes and starts its write-back; a failure is kept in h. On the group's
    // thread (or in Take where there is none). True when enough has been written out since the
    // last true for a round of early replacements.
    bool WriteOut(Held& h);
    // On the group's threads: the runs an early sync is to cover, marking them once it is done,
    // and replacing those synced.
    std::vector<Held*> Unsynced(int& fd);
    void MarkSynced(const std::vector<Held*>& round, bool synced);
    void ReplaceSynced();
    static void Replace(const std::vector<Held*>& sets, std::vector<Failure>& failures,
                        InterruptHold& hold);

    mutable std::mutex m_mutex;  // over m_held's list and the fields below it, between threads
    std::vector<std::unique_ptr<Held>> m_held;  // in the order taken
    std::vector<Failure> m_failures;            // of early rounds
    std::vector<std::unique_ptr<Held>> m_left;  // replaced, left open by Commit(true)
    std::size_t m_files = 0;
    std::size_t m_namedFiles = 0;
    std::atomic<std::size_t>* m_writingSlot = nullptr;
    std::atomic<std::uint64_t> m_keptTaken{0};  // of the runs taken, not yet written out
    std::uint64_t m_unsynced = 0;               // bytes written out since the last early sync began
    bool m_threadsFailed = false;
    std::unique_ptr<Threads> m_threads;  // started by the first Take; ended first
};

}  // namespace tiles
