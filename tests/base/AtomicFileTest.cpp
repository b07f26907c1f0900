// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/AtomicFile.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace clipvane
{
namespace
{

// Counts only the entries directly inside the folder, without descending. The tests use it to show
// that no temporary file is left beside the target.
size_t CountEntries(const std::filesystem::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
    {
        ++count;
    }
    return count;
}

TEST(AtomicFileTest, ReplacesContentsAndKeepsPermissions)
{
    test::CTempFolder folder;
    const auto file = folder / "list.download";
    ASSERT_TRUE(WriteFileAtomically(file, "first"));
    // Changing the mode after the first write lets the second write show that replacing a file
    // keeps its permission bits.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    ASSERT_TRUE(WriteFileAtomically(file, std::string(200000, 'x')));

    EXPECT_EQ(test::ReadTextFile(file), std::string(200000, 'x'));
    struct stat info = {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(folder.Path()), 1u) << "no temporary file is left behind";
}

TEST(AtomicFileTest, FailureLeavesNothingBehind)
{
    test::CTempFolder folder;
    // A regular file where a folder should be makes every write fail, even for root.
    test::WriteTextFile(folder / "blocker", "old");
    // The parent path is a regular file, so the write cannot create anything there and must answer
    // false.
    EXPECT_FALSE(WriteFileAtomically(folder / "blocker" / "file", "new"));
    // Renaming over a folder fails too; the folder stays and no temporary file is left.
    std::filesystem::create_directory(folder / "target");
    // The target exists as a folder, so the final replace fails and the folder must survive.
    EXPECT_FALSE(WriteFileAtomically(folder / "target", "new"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "target"));
    EXPECT_EQ(test::ReadTextFile(folder / "blocker"), "old");
    // The two entries are "blocker" and "target", so neither failed write left a temporary file
    // behind.
    EXPECT_EQ(CountEntries(folder.Path()), 2u);
}

TEST(AtomicFileTest, AWriterReplacesOnlyOnCommit)
{
    test::CTempFolder folder;
    const auto file = folder / "list.download";
    test::WriteTextFile(file, "old");
    {
        CAtomicFileWriter writer(file);
        ASSERT_TRUE(writer.Write("new, but "));
        ASSERT_TRUE(writer.Write("never committed"));
        // Writes go elsewhere until Commit, so the target still reads "old" between and after
        // them.
        EXPECT_EQ(test::ReadTextFile(file), "old");
    }
    EXPECT_EQ(test::ReadTextFile(file), "old");
    EXPECT_EQ(CountEntries(folder.Path()), 1u) << "the abandoned temporary file is removed";

    CAtomicFileWriter writer(file);
    ASSERT_TRUE(writer.Write("new "));
    ASSERT_TRUE(writer.Write("contents"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(test::ReadTextFile(file), "new contents");
    EXPECT_EQ(CountEntries(folder.Path()), 1u);
}

TEST(AtomicFileTest, ReadWholeFileTellsMissingFromUnreadable)
{
    test::CTempFolder folder;
    std::string contents = "stale";
    // A missing file answers Missing and empties the buffer, so the caller's stale text does not
    // survive.
    EXPECT_EQ(ReadWholeFile(folder / "none", contents), FileReadResult::Missing);
    EXPECT_EQ(contents, "");
    // Reading a folder answers Failed, not Missing.
    EXPECT_EQ(ReadWholeFile(folder.Path(), contents), FileReadResult::Failed);
    test::WriteTextFile(folder / "big", std::string(100, 'b'));
    // The third argument is a size limit, and it is inclusive: the 100-byte file fails under a
    // limit of 99 but reads whole under 100.
    EXPECT_EQ(ReadWholeFile(folder / "big", contents, 99), FileReadResult::Failed);
    EXPECT_EQ(ReadWholeFile(folder / "big", contents, 100), FileReadResult::Ok);
    EXPECT_EQ(contents.size(), 100u);
}

} // namespace
} // namespace clipvane
