// The outputs of a run: staged while the run writes them, replaced together only when it has
// succeeded, so that a failure, a full disk or an interrupt never costs the old file.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tiles {

// One output of a run. Regular files are staged in a temporary (in their own folder, or in the
// system's temporary folder when their folder forbids new files) and replaced only by
// OutputSet::Commit; pipes, terminals, character devices, "-" (standard output) and names of our
// own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written straight through
// that descriptor, never reopened, so that a shell's `>>` appends. Writes go to the page cache:
// no call syncs; Commit does that once.
class OutputFile {
  public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // The name the output was added under.
    const std::string& Path() const;
    // True for staged files: WriteAt is allowed. Written-through outputs take Write only.
    bool Seekable() const;
    // Appends after the furthest byte written so far. Throws FileError.
    void Write(std::string_view bytes);
    // Writes at offset; Seekable() outputs only (std::logic_error otherwise). Throws FileError.
    void WriteAt(std::uint64_t offset, std::string_view bytes);

  private:
    friend class OutputSet;
    struct State;
    explicit OutputFile(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The outputs of one run: all checked and staged before the first byte, replaced together at the
// end. Staged files are unnamed where the file system allows (nothing is left whatever ends the
// program); a named temporary still present when a cleanup signal (see interrupts.h) ends the
// program is removed first.
class OutputSet {
  public:
    OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // Without Commit: temporaries removed, targets untouched.
    ~OutputSet();

    // Checks now that path can be written and stages it (but see KeepInMemory); throws FileError
    // naming path. Never falls back to writing a regular file in place: a full disk, a name too
    // long, no inodes or a quota are errors that leave the old file as it was.
    OutputFile& Add(const std::string& path);
    // Syncs every staged output, then gives the files that had no target their names (one link
    // each) and replaces the other targets one by one (a rename, or a copy into the file where
    // its folder refuses the rename), and syncs each of their folders once. A
    // cleanup signal that comes meanwhile is held: before the first target is replaced it ends
    // the program with every target as it was, after that once all are replaced, so that a copy
    // into a file is never torn by it. If no old file was replaced when it fails, every target
    // is as it was (names it made are taken back); otherwise the FileError's `replaced` lists the
    // outputs that already hold their new bytes.
    void Commit();
    // Commit leaves the folders unsynced: the caller syncs them (SyncFolder) once for many sets,
    // as a batch that writes many files into one folder does.
    void SyncFoldersLater();
    // The staged files that have no bytes yet, and those added after, keep their bytes in
    // memory, up to bytes for the whole set, until Commit or a CommitGroup writes them out (on its
    // own thread, while its caller converts the next picture). An output whose bytes outgrow that
    // room has them written to its file then and is written as usual from there on. Outputs
    // added after this in a folder where this process has already made an unnamed file have that
    // file made only when their bytes are written out, off the caller's thread; what only making
    // it can find (no room for one more file) is then reported by Commit, as a failed write is,
    // before any target is touched. Called again before the first write, it changes the room.
    void KeepInMemory(std::uint64_t bytes);
    // What the outputs may still keep in memory: the room KeepInMemory gave less what they keep.
    std::uint64_t KeepRoomLeft() const;

  private:
    friend class CommitGroup;
    // Commit's steps, which CommitGroup runs for many sets around one sync of each file system:
    // everything that can fail before a target is touched (syncing each staged file when sync);
    // a descriptor for each folder's file system, to sync before its files are named; naming
    // the unnamed ones; replacing the targets.
    void Prepare(bool sync);
    // Writes every kept output's bytes to its staged file (throws FileError); starts the staged
    // files' write-back to their disks without waiting for it.
    void WriteKept();
    void StartWriteBack();
    void KeepIfEmpty(OutputFile::State& state);
    std::vector<int> StagedFileSystems() const;
    // The bytes of the files staged beside their targets.
    std::uint64_t StagedBytes() const;
    // The outputs staged under a temporary name.
    std::size_t NamedTemporaries() const;
    void Name();
    void Replace();
    void SyncFolders();

    std::vector<std::unique_ptr<OutputFile>> m_outputs;
    bool m_committed = false;
    bool m_syncFolders = true;
    std::uint64_t m_keepLimit = 0;  // see KeepInMemory
    std::uint64_t m_kept = 0;       // what the outputs keep now
};

// The file an output named path would replace, and what stat() says of it. The file is found
// by following symbolic links as Add follows them, also to a file that does not exist yet; it is
// path itself for a name of our own descriptors. error is 0 with st filled in, else stat's errno
// (ENOENT for a file still to be made); following the links usually answers that already, so
// the system is asked again only where it did not. Throws FileError where Add would refuse the
// link.
struct TargetStatus {
    std::string target;
    int error = ENOENT;
    struct stat st {};
};
TargetStatus StatOutputTarget(const std::string& path);

// Syncs the folder at path so that the names replaced in it survive a power cut; a folder that
// cannot be synced is left as it is.
void SyncFolder(const std::string& path);

}  // namespace tiles
