/*
 * Exercises SideFile in real temporary folders: text is written to the side file's own path and
 * reaches the target's name only through commit() or commitAll(). Afterwards the tests compare the
 * targets' contents and the names in the folder, so a side file or backup left behind shows up as
 * an extra name. The group commits are tested for success, for two kinds of failure, and against a
 * second process that opens the targets meanwhile.
 */
#include "platform/SideFile.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using rev::platform::SideFile;

void writeText (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** The names in `folder`, hidden ones too. */
std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort (names.begin(), names.end());
    return names;
}
} // namespace

TEST (SideFile, ACommittedFileReplacesItsTargetAndLeavesNothingBeside)
{
    testsupport::TemporaryFolder temp;
    const fs::path folder (temp.path());
    writeText (folder / "a.txt", "old");
    {
        SideFile side (folder / "a.txt");
        // The side file lies in the target's own folder, hence on the same file system, where a
        // rename can put it in the target's place in one step.
        EXPECT_EQ (side.path().parent_path(), folder);
        EXPECT_EQ (side.path().filename().string().front(), '.');
        writeText (side.path(), "new");
        EXPECT_EQ (readText (folder / "a.txt"), "old");
        EXPECT_TRUE (side.commit());
        EXPECT_TRUE (side.committed());
    }
    // Read after the block, so this also shows that the destructor leaves a committed file alone.
    EXPECT_EQ (readText (folder / "a.txt"), "new");
    EXPECT_EQ (namesIn (folder), std::vector<std::string> { "a.txt" });
}

TEST (SideFile, AnUncommittedFileGoesAndTheTargetStays)
{
    testsupport::TemporaryFolder temp;
    const fs::path folder (temp.path());
    writeText (folder / "a.txt", "old");
    {
        // There is no commit() in this block, so the destructor at its end has to remove the side
        // file.
        SideFile side (folder / "a.txt");
        writeText (side.path(), "half");
    }
    EXPECT_EQ (readText (folder / "a.txt"), "old");
    EXPECT_EQ (namesIn (folder), std::vector<std::string> { "a.txt" });
}

// Three files replace their older versions together or not at all: with a folder in the way of the
// second, or with the second's side file gone before the renames, the first file's older version
// survives byte for byte.
TEST (SideFile, CommitAllReplacesEveryTargetOrNone)
{
    enum class Block { none, folderInTheWay, sideFileGone };
    struct Case { const char* name; Block block; bool ok; int error; };
    const Case cases[] = { { "nothing in the way", Block::none, true, 0 },
                           { "a folder of the second's name", Block::folderInTheWay, false, EISDIR },
                           { "the second's rename fails", Block::sideFileGone, false, ENOENT } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::TemporaryFolder temp;
        const fs::path folder (temp.path());
        // The explicit length keeps the zero byte: 6 characters, the zero, 6 more and 0xff make
        // 14. Built from the literal alone, the string would end after "older ".
        const std::string older ("older \0 bytes\xff", 14);
        writeText (folder / "1.wav", older);
        // Only 1.wav and 3.wav have older versions, so the successful case also covers a target
        // that did not exist before.
        writeText (folder / "3.wav", "three, older");
        if (c.block == Block::folderInTheWay)
        {
            fs::create_directory (folder / "2.wav");
            writeText (folder / "2.wav" / "inside", "x");
        }
        // Taken before any side file exists, so the comparison at the end of a failed case finds
        // side files and backups that stayed.
        const auto before = namesIn (folder);

        std::vector<std::unique_ptr<SideFile>> sides;
        // `sides` owns the objects and `all` only points at them, so `sides` must stay filled for
        // as long as `all` or a Failure's `file` is used.
        std::vector<SideFile*> all;
        for (const char* name : { "1.wav", "2.wav", "3.wav" })
        {
            sides.push_back (std::make_unique<SideFile> (folder / name));
            writeText (sides.back()->path(), std::string ("new ") + name);
            all.push_back (sides.back().get());
        }
        // Index 1 is 2.wav, the middle of the three, so there is a target on either side of the
        // failing one that must keep its older version.
        if (c.block == Block::sideFileGone)
            fs::remove (sides[1]->path());

        std::vector<SideFile::Failure> failures;
        EXPECT_EQ (SideFile::commitAll (all, &failures), c.ok);
        // An assertion that ends the test, because failures[0] is read below.
        ASSERT_EQ (failures.size(), c.ok ? 0u : 1u);
        if (! c.ok)
        {
            EXPECT_EQ (failures[0].file, all[1]) << "the file that failed";
            EXPECT_EQ (failures[0].error, c.error);
        }
        // Runs the destructors before the folder is looked at: side files that were not committed
        // go only now.
        sides.clear();
        if (c.ok)
        {
            EXPECT_EQ (readText (folder / "1.wav"), "new 1.wav");
            EXPECT_EQ (readText (folder / "2.wav"), "new 2.wav");
            EXPECT_EQ (readText (folder / "3.wav"), "new 3.wav");
            EXPECT_EQ (namesIn (folder), (std::vector<std::string> { "1.wav", "2.wav", "3.wav" }));
        }
        else
        {
            EXPECT_EQ (readText (folder / "1.wav"), older);
            EXPECT_EQ (readText (folder / "3.wav"), "three, older");
            EXPECT_EQ (namesIn (folder), before);
        }
    }
}

// While several files are committed together again and again, another process that opens each name
// in a loop always finds it: the old file keeps its name (a hard link beside it holds it for a
// roll-back) until the new one is renamed over it.
TEST (SideFile, CommitAllNeverLeavesATargetMissing)
{
    testsupport::TemporaryFolder temp;
    const fs::path folder (temp.path());
    const fs::path names[] = { folder / "1.wav", folder / "2.wav" };
    for (const auto& name : names)
        writeText (name, "first");
    const auto stopFile = folder / "stop";

    const pid_t reader = ::fork();
    if (reader == 0)
    {
        ::alarm (120); // a hang ends the child, and so fails the test, rather than stalling the run
        int missing = 0, opens = 0;
        // Runs for at least 100 opens even if the parent is done before the child gets going, so a
        // pass never rests on zero attempts.
        while (! fs::exists (stopFile) || opens < 100)
            for (const auto& name : names)
            {
                const int fd = ::open (name.c_str(), O_RDONLY);
                missing += fd < 0 ? 1 : 0;
                if (fd >= 0)
                    ::close (fd);
                ++opens;
            }
        ::_exit (missing == 0 ? 0 : 1);
    }
    // Only the parent gets here, as the child leaves through _exit(); a failed fork gives -1 and
    // ends the test.
    ASSERT_GT (reader, 0);
    for (int i = 0; i < 100; ++i)
    {
        std::vector<std::unique_ptr<SideFile>> sides;
        std::vector<SideFile*> all;
        for (const auto& name : names)
        {
            sides.push_back (std::make_unique<SideFile> (name));
            writeText (sides.back()->path(), "take " + std::to_string (i));
            all.push_back (sides.back().get());
        }
        ASSERT_TRUE (SideFile::commitAll (all));
    }
    // Has to come before waitpid(): the child loops until it sees this file, and the parent would
    // wait for it until the alarm.
    writeText (stopFile, "");
    int status = 0;
    ASSERT_EQ (::waitpid (reader, &status, 0), reader);
    // A child ended by the alarm did not exit normally, so WIFEXITED is false and the test fails
    // just as for a missing name.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    // With the stop file gone, the two targets must be all that 100 rounds of commits left, with
    // no hard link or side file beside them.
    fs::remove (stopFile);
    EXPECT_EQ (namesIn (folder), (std::vector<std::string> { "1.wav", "2.wav" }));
}
