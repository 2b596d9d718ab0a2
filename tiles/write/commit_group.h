// The outputs of many runs replaced together, so that a batch of small pictures pays for one
// sync of each file system it writes to rather than one per file.
#pragma once

#include <cstddef>
#include <memory>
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

    CommitGroup() = default;
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;
    // Sets not yet committed are dropped as an uncommitted OutputSet is: targets untouched.
    ~CommitGroup() = default;

    // Takes a run's outputs, written in full and not committed; they are replaced at the next
    // Commit. tag names the run in a Failure.
    void Take(std::unique_ptr<OutputSet> set, std::size_t tag);
    // The staged files held (each an open descriptor).
    std::size_t Files() const;
    // Of those, the ones staged under a temporary name (where the file system cannot make
    // unnamed files), each holding one of the few places the signal handler removes names from.
    std::size_t NamedFiles() const;
    // Commits every set taken since the last Commit. Each staged file is on the disk before it is
    // named and replaces its target, as OutputSet::Commit promises, but on file systems whose
    // sync of the whole file system is known to reach every file (ext2/3/4, XFS, Btrfs, F2FS,
    // tmpfs) that is one sync for the group; elsewhere each file is synced. Cleanup signals are
    // held over the whole group: one that comes before the first target is replaced ends the
    // program with none replaced, after that once all are. A set that fails is reported and the
    // others are still replaced.
    std::vector<Failure> Commit();

  private:
    struct Held {
        std::unique_ptr<OutputSet> set;
        std::size_t tag;
    };
    std::vector<Held> m_held;
    std::size_t m_files = 0;
    std::size_t m_namedFiles = 0;
};

}  // namespace tiles
