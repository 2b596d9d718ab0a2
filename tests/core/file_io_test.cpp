/*
 * Checks how whole files are written, named and read, against the real file system. The write
 * tests put a file in a temporary folder, replace it through ReplaceWith, and then look at the
 * bytes, the permissions and the number of entries, so that a leftover temporary is noticed.
 * Failures are provoked with devices, a file size limit and withdrawn permissions, and are told
 * apart by the cause in FileError. The path functions are checked on plain strings through tables.
 * The fixture undoes permission changes before it deletes its folder.
 */
#include "picture_test_helpers.h"
#include "tiles/read/whole_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tiles/errors.h"
#include "tiles/paths.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Put;
using testing_support::Slurp;

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/corvane-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        // Some tests take away write permission on the folder; without giving it back, its files
        // could not be removed.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Names in the folder other than the ones given: temporaries that were left behind.
    int Entries() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    }
    fs::path dir;
};

using ReplaceWholeFileTest = TempFolder;

TEST_F(ReplaceWholeFileTest, ReplacesALongerFileWithExactlyTheNewBytes) {
    const fs::path target = dir / "out.dat";
    Put(target, std::string(1000, 'x'));
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one and be empty.
    const std::string data("\0\x01\xff\0", 4);
    ReplaceWith(target, data);
    EXPECT_EQ(Slurp(target), data);
    ReplaceWith(target, "");
    EXPECT_EQ(fs::file_size(target), 0u);
    // Just the target: a temporary left by either replacement would make it 2.
    EXPECT_EQ(Entries(), 1);
}

TEST_F(ReplaceWholeFileTest, KeepsPermissionsAndWritesThroughLinks) {
    const fs::path real = dir / "real.dat", link = dir / "link.dat";
    Put(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link's target is relative, and is resolved from the link's folder, not from the working
    // directory.
    fs::create_symlink("real.dat", link);
    ReplaceWith(link, "new bytes");
    // Renaming a new file over the link would turn it into a regular file and leave real.dat with
    // its old bytes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(real), "new bytes");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 2);
}

TEST_F(ReplaceWholeFileTest, DevicesAreWrittenThrough) {
    // A device cannot be replaced by a renamed temporary; the bytes have to go into the device
    // itself.
    EXPECT_NO_THROW(ReplaceWith("/dev/null", "abc"));
    try {
        ReplaceWith("/dev/full", "abc");
        FAIL() << "writing to /dev/full succeeded";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.cause, tiles::FileError::Cause::DiskFull);
        EXPECT_EQ(e.path, "/dev/full");
    }
}

TEST_F(ReplaceWholeFileTest, MissingFolderIsReportedWithThePath) {
    const std::string target = (dir / "no such folder" / "x.dat").string();
    try {
        ReplaceWith(target, "abc");
        FAIL() << "wrote into a missing folder";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.cause, tiles::FileError::Cause::NoFolder);
        // The path reported is the one the caller gave, not that of a temporary.
        EXPECT_EQ(e.path, target);
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos);
    }
}

TEST_F(ReplaceWholeFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path target = dir / "keep.dat";
    Put(target, "precious");
    // A file size limit makes the write fail part way, as a full disk would, and is named.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when the limit is passed; ignored, it lets the write
    // return an error instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so that an unprivileged process can raise it again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // A flag rather than FAIL in the try block, which would return at once and leave the limit and
    // the signal handler changed for later tests.
    bool threw = false;
    try {
        // 100000 bytes against a limit of 4096, so the failure comes after some bytes could be
        // written.
        ReplaceWith(target, std::string(100000, 'n'));
    } catch (const tiles::FileError& e) {
        threw = true;
        EXPECT_EQ(e.cause, tiles::FileError::Cause::FileSizeLimit);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_EQ(Entries(), 1);
}

// Nothing is denied to root: these run under an unprivileged user (see tests/CMakeLists.txt).
using AsUserWriteTest = TempFolder;

TEST_F(AsUserWriteTest, AReadOnlyFileIsRefusedEvenInAWritableFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an unprivileged user; root may write anything";
    const fs::path target = dir / "locked.dat";
    Put(target, "locked");
    // The folder stays writable, so a rename over the file would succeed; the refusal has to come
    // from the file's own permissions.
    fs::permissions(target, fs::perms::owner_read);
    try {
        ReplaceWith(target, "new");
        FAIL() << "replaced a read-only file";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.cause, tiles::FileError::Cause::AccessDenied);
    }
    EXPECT_EQ(Slurp(target), "locked");
}

TEST_F(AsUserWriteTest, AFolderThatCannotBeWrittenIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an unprivileged user; root may write anything";
    // Read and search without write: the folder can be looked into, but no file can be created in
    // it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        ReplaceWith(dir / "new.dat", "abc");
        FAIL() << "wrote into a read-only folder";
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.cause, tiles::FileError::Cause::AccessDenied);
    }
}

TEST_F(AsUserWriteTest, AWritableFileInAReadOnlyFolderGetsItsNewBytesCopiedIn) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an unprivileged user; root may write anything";
    const fs::path target = dir / "open.dat";
    Put(target, "old contents");
    // No temporary can be made beside the target now, and nothing can be renamed over it, though
    // the file itself may still be written.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Staged elsewhere, and abandoned: the file keeps its bytes.
        tiles::OutputSet outputs;
        outputs.Add(target).Write("abandoned");
    }
    EXPECT_EQ(Slurp(target), "old contents");
    ReplaceWith(target, "new");
    EXPECT_EQ(Slurp(target), "new");
    // The new bytes were staged outside this folder, so the target is still its one entry.
    EXPECT_EQ(Entries(), 1);
}

TEST(ReplaceExtension, Table) {
    struct Row {
        const char* path;
        const char* ext;
        const char* expected;
    };
    // Only the last dot of the last component starts an extension; a dot in a folder's name or at
    // the start of a file's name does not.
    const Row rows[] = {
        {"/pics/sprite.png", "", "/pics/sprite"},
        {"/pics/sprite.png", ".dat", "/pics/sprite.dat"},
        {"/pics/sprite", "", "/pics/sprite"},
        {"/pics/sprite", ".dat", "/pics/sprite.dat"},
        {"/pics/archive.tar.gz", "", "/pics/archive.tar"},
        {"/pics.d/sprite", "", "/pics.d/sprite"},
        {"/pics/.hidden", "", "/pics/.hidden"},
        {"/pics/.hidden.png", "", "/pics/.hidden"},
        {"sprite.png", ".dat", "sprite.dat"},
        {"", "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tiles::ReplaceExtension(row.path, row.ext), row.expected) << row.path;
    // No length limit.
    const std::string longName(1000, 'a');
    EXPECT_EQ(tiles::ReplaceExtension("/" + longName + ".png", ""), "/" + longName);
}

// The names an output is made from: the last component, without and with its extension.
TEST(FileName, StemAndExtension) {
    struct Row {
        const char* path;
        const char* name;
        const char* stem;
        const char* extension;
    };
    // In each row stem and extension put together give the name again, also for a lone final dot,
    // which counts as the extension.
    const Row rows[] = {
        {"/pics/sprite.png", "sprite.png", "sprite", ".png"},
        {"sprite", "sprite", "sprite", ""},
        {"pics.d/sprite", "sprite", "sprite", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", ".gz"},
        {"/pics/.hidden", ".hidden", ".hidden", ""},
        {".hidden.png", ".hidden.png", ".hidden", ".png"},
        {"dot.", "dot.", "dot", "."},
        {"pics/", "", "", ""},
        {"..", "..", "..", ""},
        {"pics/.", ".", ".", ""},
        {"", "", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tiles::FileName(row.path), row.name) << row.path;
        EXPECT_EQ(tiles::FileStem(row.path), row.stem) << row.path;
        EXPECT_EQ(tiles::FileExtension(row.path), row.extension) << row.path;
    }
}

// The folder an output's temporary goes into.
TEST(FileName, FolderAsWritten) {
    EXPECT_EQ(tiles::FolderOf("/pics/sprite.png"), "/pics");
    EXPECT_EQ(tiles::FolderOf("pics/sub/sprite.png"), "pics/sub");
    // A bare name gives the current folder, so that a temporary's path can be built from the
    // result.
    EXPECT_EQ(tiles::FolderOf("sprite.png"), ".");
    EXPECT_EQ(tiles::FolderOf("/sprite.png"), "/");
    EXPECT_EQ(tiles::FolderOf("pics/"), "pics");
}

TEST(ReadWholeFile, ErrorsCarryTheirCause) {
    EXPECT_THROW(tiles::ReadWholeFile("/nonexistent/file"), tiles::FileError);
    try {
        tiles::ReadWholeFile("/tmp");
        FAIL();
    } catch (const tiles::FileError& e) {
        EXPECT_EQ(e.cause, tiles::FileError::Cause::Folder);
    }
    // A file over the size its kind may have is too large, never a full disk; a device that
    // never ends is cut off at the same size.
    for (const char* path : {"/proc/self/exe", "/dev/zero"}) {
        // The program's own file is larger than 1000 bytes. /dev/zero has no useful size to check
        // beforehand, so the limit must also hold for the bytes read.
        try {
            tiles::ReadWholeFile(path, 1000);
            FAIL() << path;
        } catch (const tiles::FileError& e) {
            EXPECT_EQ(e.cause, tiles::FileError::Cause::TooLarge) << path;
            // Zero because the limit is the reader's own and no system call failed.
            EXPECT_EQ(e.sysErrno, 0) << path;
        }
    }
}

}  // namespace
