// The outputs of many runs replaced together, so that a batch of small pictures pays for one
// sync of each file system it writes to rather than one per file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tiles/errors.h"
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
    // Takes a run's outputs, written in full and not committed; they are replaced at the next
    // Commit. tag names the run in a Failure. The bytes the run kept in memory are written to
    // their files, and the write-back of every staged file to its disk is started, on the
    // group's own thread while the caller goes on.
    void Take(std::unique_ptr<OutputSet> set, std::size_t tag);
    // The staged files held (each an open descriptor).
    std::size_t Files() const;
    // Of those, the ones staged under a temporary name (where the file system cannot make
    // unnamed files), each holding one of the few places the signal handler removes names from.
    std::size_t NamedFiles() const;
    // While the group's thread writes a run's kept bytes, *slot is that run's tag + 1, else 0, so
    // that the run can be named if the process dies meanwhile. Call before the first Take; slot
    // must outlive the group.
    void ShowWritingIn(std::atomic<std::size_t>* slot);
    // Commits every set taken since the last Commit. Each staged file is on the disk before it is
    // named and replaces its target, as OutputSet::Commit promises, but on file systems whose
    // sync of the whole file system is known to reach every file (ext2/3/4, XFS, Btrfs, F2FS,
    // tmpfs) that is one sync for the group; elsewhere each file is synced. Cleanup signals are
    // held over the whole group: one that comes before the first target is replaced ends the
    // program with none replaced, after that once all are. A set that fails (also in writing
    // its kept bytes) is reported and the others are still replaced.
    std::vector<Failure> Commit();

  private:
    struct Held {
        std::unique_ptr<OutputSet> set;
        std::size_t tag;
        std::uint64_t kept;               // bytes in memory when taken
        std::optional<FileError> failed;  // writing them
    };
    class Writer;
    // Writes h's kept bytes and starts its write-back; a failure is kept in h. On the group's
    // thread (or in Take where there is none).
    void WriteOut(Held& h);
    // Has the file system of set's files synced on a thread of its own when enough has been
    // written out since the last time; called by WriteOut on the group's thread.
    void SyncEarly(const OutputSet& set);

    std::vector<std::unique_ptr<Held>> m_held;
    std::size_t m_files = 0;
    std::size_t m_namedFiles = 0;
    std::atomic<std::size_t>* m_writingSlot = nullptr;
    std::atomic<std::uint64_t> m_keptTaken{0};  // of the runs taken, not yet written out
    std::uint64_t m_unsynced = 0;  // bytes written out since SyncEarly last asked for a sync
    std::unique_ptr<Writer> m_writer;  // started by the first Take; none where no thread could be
    bool m_writerFailed = false;
};

}  // namespace tiles
