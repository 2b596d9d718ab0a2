#include "tiles/write/commit_group.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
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

void CommitGroup::Take(std::unique_ptr<OutputSet> set, std::size_t tag) {
    if (set->m_committed) throw std::logic_error("CommitGroup::Take of a committed set");
    set->m_committed = true;
    m_files += set->m_outputs.size();
    m_namedFiles += set->NamedTemporaries();
    m_held.push_back({std::move(set), tag});
}

std::size_t CommitGroup::Files() const {
    return m_files;
}

std::size_t CommitGroup::NamedFiles() const {
    return m_namedFiles;
}

std::vector<CommitGroup::Failure> CommitGroup::Commit() {
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    m_files = 0;
    m_namedFiles = 0;
    std::vector<Failure> failures;
    auto fail = [&](Held& h, const FileError& e) {
        failures.push_back({h.tag, e});
        h.set.reset();  // its temporaries go
    };

    InterruptHold hold;
    for (Held& h : held) {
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
    for (Held& h : held) {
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
    for (Held& h : held) {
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
