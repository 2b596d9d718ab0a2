#include "tiles/write/commit_group.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Put;
using testing_support::Slurp;

// A set, because directory iteration has no fixed order. A leftover temporary file would show up
// as an extra name.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class CommitGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char name[] = "/tmp/corvane-group-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A run's outputs NAME.dat and NAME.txt, written with "new NAME" and not committed.
    std::unique_ptr<tiles::OutputSet> Run(const std::string& name) {
        auto set = std::make_unique<tiles::OutputSet>();
        set->Add(dir / (name + ".dat")).Write("new " + name);
        set->Add(dir / (name + ".txt")).Write("new " + name);
        return set;
    }
    fs::path dir;
};

TEST_F(CommitGroupTest, EveryRunIsReplacedAtCommitAndAFailingOneIsNamedByItsTag) {
    for (const char* name : {"a", "b", "c"}) {
        Put(dir / (std::string(name) + ".dat"), "old");
        Put(dir / (std::string(name) + ".txt"), "old");
    }
    tiles::CommitGroup group;
    group.Take(Run("a"), 10);
    group.Take(Run("b"), 11);
    group.Take(Run("c"), 12);
    EXPECT_EQ(group.Files(), 6u);
    EXPECT_EQ(Slurp(dir / "a.dat"), "old");  // nothing replaced before Commit
    // The folder takes b.txt's place after Run has written its output, so the failure can come
    // only at Commit.
    fs::remove(dir / "b.txt");
    fs::create_directory(dir / "b.txt");  // nothing can be renamed over a folder

    const auto failures = group.Commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].tag, 11u);
    EXPECT_EQ(failures[0].error.path, (dir / "b.txt").string());
    for (const char* name : {"a", "c"})
        for (const char* ext : {".dat", ".txt"})
            EXPECT_EQ(Slurp(dir / (std::string(name) + ext)), "new " + std::string(name))
                << name << ext;
    // b's first output was replaced before its second failed, as a run alone would have.
    EXPECT_EQ(Slurp(dir / "b.dat"), "new b");
    // The failed run leaves the group as well, so a later Commit does not retry it.
    EXPECT_EQ(group.Files(), 0u);
    EXPECT_EQ(Names(dir),
              (std::set<std::string>{"a.dat", "a.txt", "b.dat", "b.txt", "c.dat", "c.txt"}));

    // The group goes on taking runs after a Commit.
    group.Take(Run("a"), 13);
    Put(dir / "a.dat", "older");
    EXPECT_TRUE(group.Commit().empty());
    EXPECT_EQ(Slurp(dir / "a.dat"), "new a");
}

// A run whose new file cannot be named keeps none of its new names; the others are replaced.
TEST_F(CommitGroupTest, ARunWhoseNewFileCannotBeNamedLeavesNoneOfItsFiles) {
    fs::create_directory(dir / "sub");
    auto broken = std::make_unique<tiles::OutputSet>();
    broken->Add(dir / "b.dat").Write("new b");
    broken->Add(dir / "sub" / "b.txt").Write("new b");
    tiles::CommitGroup group;
    group.Take(Run("a"), 0);
    group.Take(std::move(broken), 1);
    group.Take(Run("c"), 2);
    fs::remove(dir / "sub");

    const auto failures = group.Commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].tag, 1u);
    EXPECT_EQ(failures[0].error.path, (dir / "sub" / "b.txt").string());
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a.dat", "a.txt", "c.dat", "c.txt"}));
}

// A run's last outputs may be written by a finish on the group's thread, after its kept bytes;
// a finish that fails fails its own run alone, before any of its targets is touched.
TEST_F(CommitGroupTest, AFinishWritesARunsLastOutputsAndFailsItAloneWhenItThrows) {
    Put(dir / "b.dat", "old");
    tiles::CommitGroup group;
    for (const char* name : {"a", "b", "c"}) {
        auto set = std::make_unique<tiles::OutputSet>();
        set->KeepInMemory(group.KeepFor(1 << 20));
        set->Add(dir / (std::string(name) + ".dat")).Write("new " + std::string(name));
        tiles::OutputFile& late = set->Add(dir / (std::string(name) + ".txt"));
        const std::string text = "late " + std::string(name);
        const bool fails = name == std::string("b");
        group.Take(
            std::move(set), static_cast<std::size_t>(name[0] - 'a'),
            [&late, text, fails] {
                if (fails)
                    throw tiles::FileError(tiles::FileError::Cause::DiskFull, late.Path(), ENOSPC,
                                           late.Path() + ": cannot write");
                late.Write(text);
            },
            64);
    }
    const auto failures = group.Commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].tag, 1u);
    EXPECT_EQ(Slurp(dir / "a.txt"), "late a");
    EXPECT_EQ(Slurp(dir / "c.txt"), "late c");
    EXPECT_EQ(Slurp(dir / "b.dat"), "old");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a.dat", "a.txt", "b.dat", "c.dat", "c.txt"}));
    EXPECT_EQ(group.KeepFor(1 << 20), 1u << 20) << "all that was kept is counted back";
}

TEST_F(CommitGroupTest, AGroupDroppedBeforeCommitLeavesEveryTargetAlone) {
    Put(dir / "a.dat", "old");
    {
        // The inner block destroys the group, uncommitted, before the folder is checked.
        tiles::CommitGroup group;
        group.Take(Run("a"), 0);
        group.Take(Run("b"), 1);
    }
    EXPECT_EQ(Slurp(dir / "a.dat"), "old");
    EXPECT_EQ(Names(dir), std::set<std::string>{"a.dat"});
}

}  // namespace
