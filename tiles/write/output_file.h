// The outputs of a run: each written to a temporary beside its target, and all of them renamed
// into place only when the run has succeeded, so that a failure, a full disk or an interrupt
// never costs the old files.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tiles/byte_sink.h"

namespace tiles {

// One output of a set. A regular file is written to a temporary in its own folder, named
// ".NAME.corvane-PID-N" after the process that made it, and renamed over the target by
// OutputSet::Commit. A file that cannot be renamed over (mounted on its own, in a folder that
// forbids new files, another user's in a sticky folder) has its bytes staged in $TMPDIR and
// copied into it. Pipes, terminals, devices, "-" (standard output) and names of our own open
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written straight through, never
// reopened, so that a shell's `>>` appends. Writes go to the page cache; Commit syncs.
class OutputFile : public ByteSink {
  public:
    const std::string& Path() const override { return m_path; }

  protected:
    friend class OutputSet;
    explicit OutputFile(std::string path) : m_path(std::move(path)) {}
    // Commit's steps. StartWriteBack starts writing the bytes to the disk without waiting, so
    // that the syncs of a set's files that follow find their blocks placed and share one commit
    // of the file system's journal. Finish makes the bytes durable (or reserves the room a copy
    // takes), so that all that can fail for want of room fails before any target is touched;
    // Replace puts them in place. Both throw FileError.
    virtual void StartWriteBack() {}
    virtual void Finish() = 0;
    virtual void Replace() = 0;
    // Throws FileError naming the output with err; marks it failed, which Commit refuses.
    [[noreturn]] void Fail(int err, const std::string& doing);

    std::string m_path;
    std::uint64_t m_end = 0;  // the furthest byte written
    bool m_failed = false;
};

// The outputs of one run: all checked and staged before the first byte, replaced together at the
// end. A temporary still present when a signal ends the program is removed first (see
// interrupts.h); one that SIGKILL or a power cut leaves is removed by the next run of this
// program that writes into its folder, once the process that made it is gone.
class OutputSet {
  public:
    OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // Without Commit: temporaries removed, targets untouched.
    ~OutputSet();

    // Checks now that path can be written and stages it; throws FileError naming path. Never
    // writes a regular file in place: a full disk, a name too long, no inodes or a quota are
    // errors that leave the old file as it was.
    OutputFile& Add(const std::string& path);
    // Writes every output out and syncs it (a copy's room reserved), then, with every signal
    // that would end the program blocked, renames each temporary over its target (or copies the
    // bytes in), then syncs each folder once. A failure before the first rename leaves every
    // target as it was; after it, the FileError's `replaced` lists the outputs that already hold
    // their new bytes. A signal that comes during the renames ends the program once they are
    // done, with every target new.
    void Commit();
    // Commit leaves the folders unsynced: the caller syncs them (SyncFolder) once for many sets,
    // as a batch that writes many files into one folder does.
    void SyncFoldersLater();

    struct Folder;

  private:
    std::vector<std::unique_ptr<Folder>> m_folders;  // outlive the outputs, which use them
    std::vector<std::unique_ptr<OutputFile>> m_outputs;
    bool m_committed = false;
    bool m_syncFolders = true;
};

// The file an output named path would replace, and what stat() says of it. The file is found
// by following symbolic links as Add follows them, also to a file that does not exist yet; it is
// path itself for a name of our own descriptors. error is 0 with st filled in, else stat's errno
// (ENOENT for a file still to be made). Throws FileError where Add would refuse the link.
struct TargetStatus {
    std::string target;
    int error = ENOENT;
    struct stat st {};
};
TargetStatus StatOutputTarget(const std::string& path);

// Removes from folder the temporaries this program left there in processes that no longer
// exist (by their names, which carry the process id), once per folder and process: Add does it
// for each folder it writes into, and a batch does it before its workers start.
void RemoveStaleTemporaries(const std::string& folder);

// Syncs the folder at path so that the names replaced in it survive a power cut; a folder that
// cannot be synced is left as it is.
void SyncFolder(const std::string& path);

}  // namespace tiles
