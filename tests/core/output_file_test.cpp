#include "tiles/write/output_file.h"
#include "picture_test_helpers.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tiles/errors.h"
#include "tiles/tile_layout.h"
#include "tiles/write/interrupts.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Put;
using testing_support::Slurp;

// Bytes no two runs of the writer would share by chance.
std::string Pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

fs::path MakeFolder() {
    char name[] = "/tmp/corvane-output-XXXXXX";
    if (!::mkdtemp(name)) return {};
    return name;
}

class OutputSetTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE((dir = MakeFolder()).empty()); }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(OutputSetTest, TargetsChangeOnlyAtCommit) {
    const fs::path target = dir / "out.dat";
    Put(target, "old bytes");
    {
        tiles::OutputSet outputs;
        tiles::OutputFile& out = outputs.Add(target);
        EXPECT_TRUE(out.Seekable());
        out.Write("new");
        EXPECT_EQ(Slurp(target), "old bytes");
        // The staged bytes sit beside the target under a name that carries this process's id.
        const std::string temporary = ".out.dat.corvane-" + std::to_string(::getpid()) + "-";
        const auto names = Names(dir);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names.begin()->compare(0, temporary.size(), temporary), 0) << *names.begin();
        outputs.Commit();
        EXPECT_EQ(Slurp(target), "new");
    }
    {
        tiles::OutputSet abandoned;
        abandoned.Add(target).Write("never");
    }
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(Names(dir), std::set<std::string>{"out.dat"});
}

TEST_F(OutputSetTest, RootKeepsTheOwnerAndEveryoneThePermissions) {
    const fs::path target = dir / "theirs.dat";
    Put(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    ReplaceWith(target, "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

TEST_F(OutputSetTest, WriteAtPlacesBytesAndWriteAppendsAfterTheFurthest) {
    const fs::path target = dir / "tiles.dat";
    tiles::OutputSet outputs;
    tiles::OutputFile& out = outputs.Add(target);
    out.WriteAt(8, "tail");
    out.WriteAt(0, "head");
    out.Write("!");
    outputs.Commit();
    EXPECT_EQ(Slurp(target), std::string("head\0\0\0\0tail!", 13));
}

TEST_F(OutputSetTest, AnOutputThatCannotBeStagedLeavesEveryTargetAlone) {
    const fs::path first = dir / "first.dat";
    Put(first, "first");
    {
        tiles::OutputSet outputs;
        outputs.Add(first).Write("changed");
        EXPECT_THROW(outputs.Add(dir / "missing" / "second.dat"), tiles::FileError);
    }
    EXPECT_EQ(Slurp(first), "first");
    EXPECT_EQ(Names(dir), std::set<std::string>{"first.dat"});
}

TEST_F(OutputSetTest, AFailedReplaceNamesTheOutputsAlreadyReplaced) {
    const fs::path a = dir / "a.dat", b = dir / "b.dat", c = dir / "c.dat";
    Put(a, "old a");
    Put(c, "old c");
    {
        tiles::OutputSet outputs;
        outputs.Add(a).Write("new a");
        outputs.Add(b).Write("new b");
        outputs.Add(c).Write("new c");
        fs::create_directory(b);  // nothing can be renamed over a folder
        try {
            outputs.Commit();
            FAIL() << "replaced a folder";
        } catch (const tiles::FileError& e) {
            EXPECT_EQ(e.path, b.string());
            EXPECT_EQ(e.replaced, std::vector<std::string>{a.string()});
            EXPECT_NE(std::string(e.what()).find("already replaced: " + a.string()),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Slurp(a), "new a");
    EXPECT_TRUE(fs::is_directory(b));
    EXPECT_EQ(Slurp(c), "old c");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a.dat", "b.dat", "c.dat"}));
}

// A set whose output cannot be renamed (its folder went) fails before it replaces anything
// when that output comes first, and names what it replaced when it comes later; either way no
// temporary is left. A file that took a name since it was staged is replaced like an old one.
TEST_F(OutputSetTest, AFailedRenameLeavesNoTemporaryAndNamesWhatItReplaced) {
    const fs::path a = dir / "a.dat", sub = dir / "sub", b = sub / "b.dat", c = dir / "c.dat";
    Put(c, "old c");
    fs::create_directory(sub);
    {
        tiles::OutputSet outputs;
        outputs.Add(b).Write("new b");
        outputs.Add(a).Write("new a");
        outputs.Add(c).Write("new c");
        fs::remove_all(sub);
        try {
            outputs.Commit();
            FAIL() << "named a file in a removed folder";
        } catch (const tiles::FileError& e) {
            EXPECT_EQ(e.path, b.string());
            EXPECT_EQ(e.sysErrno, ENOENT);
            EXPECT_TRUE(e.replaced.empty());
        }
    }
    EXPECT_EQ(Names(dir), std::set<std::string>{"c.dat"});
    EXPECT_EQ(Slurp(c), "old c");

    tiles::OutputSet outputs;
    outputs.Add(a).Write("new a");
    outputs.Add(c).Write("new c");
    Put(a, "made meanwhile");
    outputs.Commit();
    EXPECT_EQ(Slurp(a), "new a");
    EXPECT_EQ(Slurp(c), "new c");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a.dat", "c.dat"}));
}

// The first set that writes into a folder removes the temporaries of processes that are gone,
// and only those: a live process's, another user's, other programs' look-alike names and folders
// stay.
TEST_F(OutputSetTest, TemporariesOfDeadProcessesAreRemovedByTheNextRun) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string gone = std::to_string(dead), alive = std::to_string(::getppid());
    const fs::path folder = dir / "out";
    fs::create_directory(folder);
    const std::vector<std::string> kept = {
        ".a.dat.corvane-" + alive + "-0",  // a live process's
        ".a.dat.corvane-" + gone,          // not the pattern
        ".a.dat.corvane-" + gone + "-x",   // nor this
        "a.dat.corvane-" + gone + "-0",    // nor this (no dot in front)
        ".a.dat-" + gone + "-0",           // another program's
        ".d.corvane-" + gone + "-0",       // a folder
    };
    std::set<std::string> expected(kept.begin(), kept.end());
    for (const std::string& name : kept)
        if (name.compare(0, 3, ".d.") == 0)
            fs::create_directory(folder / name);
        else
            Put(folder / name, "keep");
    if (::geteuid() == 0) {  // another user's, though its maker is gone
        const fs::path theirs = folder / (".c.dat.corvane-" + gone + "-1");
        Put(theirs, "theirs");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        expected.insert(theirs.filename().string());
    }
    Put(folder / (".a.dat.corvane-" + gone + "-0"), "stale");
    Put(folder / (".b.txt.corvane-" + gone + "-17"), "stale");
    {
        tiles::OutputSet outputs;
        outputs.Add(folder / "a.dat").Write("new");
        outputs.Commit();
    }
    expected.insert("a.dat");
    EXPECT_EQ(Names(folder), expected);
}

// The temporary's name must fit where the target's does; a cut must not split a character.
TEST_F(OutputSetTest, NamesUpToTheLimitAreReplaced) {
    std::string twoByte;
    for (int i = 0; i < 127; ++i) twoByte += "\xc3\xa9";
    for (const std::string& name : {std::string(246, 'n'), std::string(255, 'n'), twoByte + "x"}) {
        const fs::path target = dir / name;
        Put(target, "old");
        ReplaceWith(target, "new bytes");
        EXPECT_EQ(Slurp(target), "new bytes") << name.size();
        EXPECT_EQ(Names(dir), std::set<std::string>{name});
        fs::remove(target);
    }
}

TEST_F(OutputSetTest, LinksAreFollowedAndLoopsRefused) {
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    try {
        ReplaceWith(dir / "loop-a", "x");
        FAIL() << "wrote through a loop of links";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.sysErrno, ELOOP);
        EXPECT_EQ(e.cause, tiles::FileError::Cause::BadPath);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));

    // A dangling link makes the file it names and stays a link.
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/made.dat", dir / "dangling");
    ReplaceWith(dir / "dangling", "made");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(Slurp(dir / "sub" / "made.dat"), "made");
    EXPECT_EQ(Names(dir / "sub"), std::set<std::string>{"made.dat"});
}

// Names of our own descriptors are written through the descriptor, never reopened: a pipe gets
// the bytes, and a file opened for appending (a shell's >>) keeps what it had.
TEST_F(OutputSetTest, OwnDescriptorsAreWrittenThrough) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const fs::path appended = dir / "appended.txt";
    Put(appended, "old;");
    const int appendFd = ::open(appended.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appendFd, 0);
    struct stat before;
    ASSERT_EQ(::stat(appended.c_str(), &before), 0);
    fs::create_symlink("/dev/fd/" + std::to_string(appendFd), dir / "link-to-fd");

    const std::string names[] = {"/dev/fd/" + std::to_string(pipeFds[1]),
                                 "/proc/self/fd/" + std::to_string(pipeFds[1])};
    for (const std::string& name : names) {
        tiles::OutputSet outputs;
        tiles::OutputFile& out = outputs.Add(name);
        EXPECT_FALSE(out.Seekable());
        EXPECT_THROW(out.WriteAt(0, "x"), std::logic_error);
        out.Write("through " + name);
        outputs.Commit();
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "through " + name);
    }
    ReplaceWith("/dev/fd/" + std::to_string(appendFd), "one;");
    ReplaceWith((dir / "link-to-fd").string(), "two;");
    EXPECT_EQ(Slurp(appended), "old;one;two;");
    struct stat after;
    ASSERT_EQ(::stat(appended.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GE(::fcntl(pipeFds[1], F_GETFD), 0) << "the descriptor was closed";

    // A descriptor open for reading only, or not open at all, is an error before any byte.
    tiles::OutputSet outputs;
    EXPECT_THROW(outputs.Add("/dev/fd/" + std::to_string(pipeFds[0])), tiles::FileError);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(appendFd);
    EXPECT_THROW(outputs.Add("/dev/fd/" + std::to_string(pipeFds[1])), tiles::FileError);
}

// A signal that ends the program mid-write removes the temporary; the old file stays whole.
TEST_F(OutputSetTest, ASignalMidWriteLeavesNoTemporary) {
    const fs::path target = dir / "big.dat";
    const std::string old = Pattern(100000, 'o');
    for (int sig :
         {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGPWR, SIGRTMIN + 1}) {
        Put(target, old);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes a large output for as long as it lives (and dumps no core).
            ::close(ready[0]);
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            tiles::OutputSet outputs;
            tiles::OutputFile& out = outputs.Add(target);
            const std::string chunk = Pattern(1 << 20, 'n');
            out.Write(chunk);
            [[maybe_unused]] ssize_t n = ::write(ready[1], "!", 1);
            for (int i = 0; i < 2000; ++i) out.Write(chunk);
            ::_exit(3);
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << status;
        EXPECT_EQ(Slurp(target), old) << strsignal(sig);
        EXPECT_EQ(Names(dir), std::set<std::string>{"big.dat"}) << strsignal(sig);
    }
}

// The desktop program saves on a worker thread: a signal that comes to another thread while the
// worker holds its renames waits for them, then ends the program.
TEST_F(OutputSetTest, ASignalToAnotherThreadWaitsForTheRenames) {
    const fs::path marker = dir / "renamed";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tiles::InstallInterruptCleanup();
        const pthread_t main = ::pthread_self();
        std::thread worker([&] {
            tiles::InterruptHold hold;
            ::pthread_kill(main, SIGUSR1);
            ::usleep(100000);  // long enough for the main thread to have had it
            Put(marker, "done");
        });
        worker.join();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
    EXPECT_TRUE(fs::exists(marker));
}

// In a sticky folder only a file's owner may rename over it; another user who may write the
// file gets the staged bytes copied into it.
TEST_F(OutputSetTest, AStickyFolderThatRefusesTheRenameGetsTheBytesCopiedIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const fs::path sticky = dir / "shared";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const fs::path target = sticky / "theirs.dat";
    Put(target, Pattern(5000, 'o'));
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        try {
            ReplaceWith(target, "new bytes");
        } catch (const tiles::FileError&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(target), "new bytes");
    EXPECT_EQ(Names(sticky), std::set<std::string>{"theirs.dat"});
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the file was replaced, not written";
}

// ---- Faults of a real file system: a small tmpfs mounted for the test -----------------------

// Mounts are made in a mount namespace of this test process, so that nothing outlives it.
class SmallDiskTest : public OutputSetTest {
  protected:
    void SetUp() override {
        OutputSetTest::SetUp();
        static const bool isolated =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!isolated) GTEST_SKIP() << "mounting a small tmpfs needs root (CAP_SYS_ADMIN): skipped";
    }
    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        if (!savedTmpdir.empty())
            ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else if (tmpdirChanged)
            ::unsetenv("TMPDIR");
        OutputSetTest::TearDown();
    }
    // A fresh tmpfs at dir/name with the given mount options.
    fs::path Mount(const std::string& name, const std::string& options) {
        const fs::path at = dir / name;
        fs::create_directory(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            ADD_FAILURE() << "mount " << options << ": " << std::strerror(errno);
            return at;
        }
        mounts.push_back(at);
        return at;
    }
    void Bind(const fs::path& from, const fs::path& onto) {
        ASSERT_EQ(::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        mounts.push_back(onto);
    }
    void ReadOnly(const fs::path& at) {
        ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    void UseTmpdir(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) savedTmpdir = old;
        tmpdirChanged = true;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }

    std::vector<fs::path> mounts;
    std::string savedTmpdir;
    bool tmpdirChanged = false;
};

// The disk fills while the new bytes are written: an error, and the old file whole. A name of
// 246 characters once left no room for the temporary's name and was written in place.
TEST_F(SmallDiskTest, AFullDiskMidWriteKeepsTheOldBytes) {
    const fs::path disk = Mount("disk", "size=256k");
    const std::string old = Pattern(100000, 'o');
    for (const std::string& name : {std::string("old.dat"), std::string(246, 'n')}) {
        Put(disk / name, old);
        try {
            ReplaceWith(disk / name, Pattern(300000, 'n'));
            FAIL() << "wrote more than the disk holds";
        } catch (const tiles::FileError& e) {
            EXPECT_EQ(e.cause, tiles::FileError::Cause::DiskFull) << e.what();
        }
        EXPECT_EQ(Slurp(disk / name), old);
        EXPECT_EQ(Names(disk), std::set<std::string>{name});
        // And the same bytes fit once the old file is smaller.
        Put(disk / name, "small");
        ReplaceWith(disk / name, old);
        EXPECT_EQ(Slurp(disk / name), old);
        fs::remove(disk / name);
    }
}

// Every output of a set is written and synced, and a copy's room reserved, before the first
// rename: a disk too small for the last output, or a copy-in without room, replaces nothing.
TEST_F(SmallDiskTest, ASetThatDoesNotFitReplacesNothing) {
    const fs::path disk = Mount("disk", "size=2m");
    const fs::path room = Mount("room", "size=64k");  // a file mounted on its own, nearly full
    Put(disk / "a.dat", "old a");
    Put(disk / "b.dat", "old b");
    Put(disk / "mounted.dat", "");
    Put(room / "file", "old c");
    Put(room / "filler", Pattern(40000, 'f'));
    Bind(room / "file", disk / "mounted.dat");
    struct Row {
        const char* name;
        std::size_t bBytes, mountedBytes;
    } rows[] = {{"the disk fills", 3 << 20, 10}, {"no room for the copy", 10, 100000}};
    for (const Row& row : rows) {
        {
            tiles::OutputSet outputs;
            try {
                outputs.Add(disk / "a.dat").Write("new a");
                outputs.Add(disk / "b.dat").Write(Pattern(row.bBytes, 'b'));
                outputs.Add(disk / "mounted.dat").Write(Pattern(row.mountedBytes, 'c'));
                outputs.Commit();
                FAIL() << row.name << ": wrote more than the disk holds";
            } catch (const tiles::FileError& e) {
                EXPECT_EQ(e.cause, tiles::FileError::Cause::DiskFull) << row.name << e.what();
                EXPECT_TRUE(e.replaced.empty()) << row.name;
            }
        }
        EXPECT_EQ(Slurp(disk / "a.dat"), "old a") << row.name;
        EXPECT_EQ(Slurp(disk / "b.dat"), "old b") << row.name;
        EXPECT_EQ(Slurp(room / "file"), "old c") << row.name;
        EXPECT_EQ(Names(disk), (std::set<std::string>{"a.dat", "b.dat", "mounted.dat"}))
            << row.name;
    }
}

// No inode for a temporary: an error, never a write over the old bytes.
TEST_F(SmallDiskTest, NoFreeInodesIsAnError) {
    const fs::path disk = Mount("disk", "size=1m,nr_inodes=8");
    Put(disk / "old.dat", "old bytes");
    for (int i = 0;
         ::open((disk / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600) >= 0;
         ++i) {
    }
    ASSERT_EQ(errno, ENOSPC);
    const auto before = Names(disk);
    try {
        ReplaceWith(disk / "old.dat", "new bytes");
        FAIL() << "wrote without a temporary";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.sysErrno, ENOSPC);
        EXPECT_EQ(e.cause, tiles::FileError::Cause::DiskFull);
    }
    EXPECT_EQ(Slurp(disk / "old.dat"), "old bytes");
    EXPECT_EQ(Names(disk), before);
}

// A read-only folder holding a writable file (a file system mounted onto it): the bytes are
// staged in $TMPDIR and copied in once room for them is reserved.
TEST_F(SmallDiskTest, AFolderThatForbidsNewFilesGetsTheBytesCopiedIn) {
    const fs::path scratch = Mount("scratch", "size=1m");
    const fs::path room = Mount("room", "size=128k");  // holds the writable file
    const fs::path folder = Mount("folder", "size=64k");
    Put(folder / "target.dat", "");
    Put(folder / "plain.dat", "plain");
    Put(room / "file", "");
    Bind(room / "file", folder / "target.dat");
    ReadOnly(folder);
    UseTmpdir(scratch);

    const std::string old = Pattern(50000, 'o');
    Put(folder / "target.dat", old);
    {
        tiles::OutputSet outputs;
        tiles::OutputFile& out = outputs.Add(folder / "target.dat");
        EXPECT_TRUE(out.Seekable());
        out.Write(Pattern(200000, 'n'));  // more than the file's file system holds
        EXPECT_TRUE(Names(scratch).empty()) << "the staged bytes have a name";
        try {
            outputs.Commit();
            FAIL() << "copied more than the disk holds";
        } catch (const tiles::FileError& e) {
            EXPECT_EQ(e.cause, tiles::FileError::Cause::DiskFull) << e.what();
        }
    }
    EXPECT_EQ(Slurp(folder / "target.dat"), old);

    // A shorter file: exactly the new bytes, the old tail cut off.
    ReplaceWith(folder / "target.dat", "short");
    EXPECT_EQ(Slurp(folder / "target.dat"), "short");
    EXPECT_TRUE(Names(scratch).empty());

    // A file the folder's own read-only file system holds cannot be written at all.
    try {
        ReplaceWith(folder / "plain.dat", "new");
        FAIL() << "wrote to a read-only file system";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.sysErrno, EROFS);
    }
    EXPECT_EQ(Slurp(folder / "plain.dat"), "plain");
}

// A file mounted on its own cannot be renamed over: the staged bytes are copied into it.
TEST_F(SmallDiskTest, ATargetThatRefusesTheRenameGetsTheBytesCopiedIn) {
    const fs::path room = Mount("room", "size=64k");
    const fs::path folder = Mount("folder", "size=1m");
    Put(room / "file", Pattern(30000, 'o'));
    Put(folder / "target.dat", "");
    Bind(room / "file", folder / "target.dat");
    ReplaceWith(folder / "target.dat", "new bytes");
    EXPECT_EQ(Slurp(room / "file"), "new bytes");
    EXPECT_EQ(Names(folder), std::set<std::string>{"target.dat"});
}

}  // namespace
