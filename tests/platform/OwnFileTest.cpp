#include "platform/OwnFile.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using rev::platform::OwnFile;
using Outcome = OwnFile::Outcome;
using Links = OwnFile::Links;

void writeText (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void makeSparse (const fs::path& file, std::int64_t bytes)
{
    const int fd = ::open (file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::ftruncate (fd, bytes), 0);
    ::close (fd);
}

const char* failedName = nullptr;
int failedErrno = 0;
int failNamed (const char* name)
{
    return failedName != nullptr && std::strstr (name, failedName) != nullptr ? failedErrno : 0;
}

/** A temporary folder with a file of the user's, a folder of the user's and `at`, where each case
    plants what it plants. */
struct Plot
{
    testsupport::TemporaryFolder temp;
    fs::path folder { temp.path() };
    fs::path at = folder / "own.txt";
    fs::path usersFile = folder / "users.txt";
    fs::path usersFolder = folder / "users";

    Plot()
    {
        writeText (usersFile, "the user's own text");
        fs::create_directory (usersFolder);
    }
};
} // namespace

// What stands under the name decides the outcome, and nothing hangs: a FIFO is opened without
// waiting, a device never read, a link followed only where the rule allows it and only to a regular
// file, a file over the budget refused, and a dangling link counts as no file.
TEST (OwnFile, AReadSaysApartAbsentReadAndRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (const Plot&)> plant;
        Outcome never, linked;
    };
    const Case cases[] = {
        { "nothing", [] (const Plot&) {}, Outcome::absent, Outcome::absent },
        { "a regular file", [] (const Plot& p) { writeText (p.at, "mine"); }, Outcome::read, Outcome::read },
        { "a FIFO", [] (const Plot& p) { ASSERT_EQ (::mkfifo (p.at.c_str(), 0644), 0); }, Outcome::refused, Outcome::refused },
        { "a link to /dev/zero", [] (const Plot& p) { fs::create_symlink ("/dev/zero", p.at); }, Outcome::refused, Outcome::refused },
        { "a link to a file of the user's", [] (const Plot& p) { fs::create_symlink (p.usersFile, p.at); }, Outcome::refused, Outcome::read },
        { "a link to a folder of the user's", [] (const Plot& p) { fs::create_symlink (p.usersFolder, p.at); }, Outcome::refused, Outcome::refused },
        { "a link to a FIFO", [] (const Plot& p) { ASSERT_EQ (::mkfifo ((p.folder / "fifo").c_str(), 0644), 0);
                                                   fs::create_symlink (p.folder / "fifo", p.at); }, Outcome::refused, Outcome::refused },
        { "a dangling link", [] (const Plot& p) { fs::create_symlink (p.folder / "missing", p.at); }, Outcome::refused, Outcome::absent },
        { "a folder", [] (const Plot& p) { fs::create_directory (p.at); }, Outcome::refused, Outcome::refused },
        { "a sparse file past the budget", [] (const Plot& p) { makeSparse (p.at, (std::int64_t) 1 << 30); }, Outcome::refused, Outcome::refused },
    };
    for (const auto& c : cases)
        for (const auto links : { Links::never, Links::toRegularFile })
        {
            SCOPED_TRACE (std::string (c.name) + (links == Links::never ? ", never linked" : ", linked"));
            Plot plot;
            c.plant (plot);
            const auto content = OwnFile::read (plot.at, { 4096, links });
            const auto expected = links == Links::never ? c.never : c.linked;
            EXPECT_EQ (content.outcome, expected);
            EXPECT_EQ (OwnFile::open (plot.at, { 4096, links }).outcome, expected);
            if (expected == Outcome::read)
                EXPECT_TRUE (content.bytes == "mine" || content.bytes == "the user's own text");
            else
                EXPECT_TRUE (content.bytes.empty());
            EXPECT_EQ (readText (plot.usersFile), "the user's own text");
        }
}

// A file that is there but cannot be read now is neither "absent" nor "refused": the caller keeps
// what it has. The errors come through the seam, since a test running as root reads any mode.
TEST (OwnFile, AReadThatFailsNowIsUnavailable)
{
    for (const int error : { EACCES, EMFILE, EIO, ENFILE })
    {
        SCOPED_TRACE (std::strerror (error));
        Plot plot;
        writeText (plot.at, "mine");
        failedName = "own.txt";
        failedErrno = error;
        OwnFile::setOpenFailureForTesting (failNamed);
        const auto content = OwnFile::read (plot.at, { 4096 });
        const auto appended = OwnFile::append (plot.at, "more");
        OwnFile::setOpenFailureForTesting (nullptr);
        EXPECT_EQ (content.outcome, Outcome::unavailable);
        EXPECT_FALSE (appended);
        EXPECT_EQ (readText (plot.at), "mine");
    }
}

TEST (OwnFile, ALongerFileGivesItsHeadOrItsEndWhereTheCallerAsks)
{
    Plot plot;
    writeText (plot.at, "0123456789");
    struct Case { OwnFile::Longer longer; Outcome outcome; const char* bytes; };
    const Case cases[] = { { OwnFile::Longer::refused, Outcome::refused, "" },
                           { OwnFile::Longer::head, Outcome::read, "0123" },
                           { OwnFile::Longer::end, Outcome::read, "6789" } };
    for (const auto& c : cases)
    {
        const auto content = OwnFile::read (plot.at, { 4 }, c.longer);
        EXPECT_EQ (content.outcome, c.outcome);
        EXPECT_EQ (content.bytes, c.bytes);
        EXPECT_EQ (content.fileBytes, 10);
        EXPECT_EQ (content.cut, c.outcome == Outcome::read);
    }
}

// An append goes only into a regular file of that name: never through a link (the user's file
// stays as it was), never waiting on a FIFO.
TEST (OwnFile, AnAppendWritesOnlyIntoARegularFileOfItsOwn)
{
    struct Case { const char* name; std::function<void (const Plot&)> plant; bool written; };
    const Case cases[] = {
        { "nothing yet", [] (const Plot&) {}, true },
        { "a regular file", [] (const Plot& p) { writeText (p.at, "line 1\n"); }, true },
        { "a FIFO", [] (const Plot& p) { ASSERT_EQ (::mkfifo (p.at.c_str(), 0644), 0); }, false },
        { "a link to a file of the user's", [] (const Plot& p) { fs::create_symlink (p.usersFile, p.at); }, false },
        { "a dangling link", [] (const Plot& p) { fs::create_symlink (p.folder / "made-elsewhere", p.at); }, false },
        { "a link to /dev/null", [] (const Plot& p) { fs::create_symlink ("/dev/null", p.at); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Plot plot;
        c.plant (plot);
        const auto before = fs::exists (fs::symlink_status (plot.at)) && fs::is_regular_file (fs::symlink_status (plot.at))
                              ? readText (plot.at) : std::string();
        EXPECT_EQ (OwnFile::append (plot.at, "line 2\n"), c.written);
        if (c.written)
        {
            EXPECT_EQ (readText (plot.at), before + "line 2\n");
        }
        EXPECT_EQ (readText (plot.usersFile), "the user's own text");
        EXPECT_FALSE (fs::exists (plot.folder / "made-elsewhere"));
    }
}

// A replace puts a new file under the name: a link standing there is replaced as a name, and what
// it pointed at keeps its bytes.
TEST (OwnFile, AReplaceReplacesALinkAndNeverWritesThroughIt)
{
    Plot plot;
    fs::create_symlink (plot.usersFile, plot.at);
    EXPECT_TRUE (OwnFile::replace (plot.at, "mine"));
    EXPECT_TRUE (OwnFile::isRegular (plot.at));
    EXPECT_EQ (readText (plot.at), "mine");
    EXPECT_EQ (readText (plot.usersFile), "the user's own text");
}

// Another process reads the name in a loop while this one replaces it again and again with texts of
// two lengths: every open finds the file, and every read gives one of the two whole texts.
TEST (OwnFile, AReaderInAnotherProcessNeverFindsTheNameMissingOrPartWhileItIsReplaced)
{
    Plot plot;
    const std::string texts[] = { std::string (70000, 'a'), std::string (150000, 'b') };
    ASSERT_TRUE (OwnFile::replace (plot.at, texts[0]));
    const auto stopFile = plot.folder / "stop";

    const pid_t reader = ::fork();
    if (reader == 0)
    {
        alarm (120); // a hang ends the child, and so fails the test, rather than stalling the run
        int missing = 0, partial = 0, reads = 0;
        while (! fs::exists (stopFile) || reads < 100)
        {
            const int fd = ::open (plot.at.c_str(), O_RDONLY);
            if (fd < 0)
            {
                ++missing;
                continue;
            }
            std::string bytes;
            char buffer[65536];
            for (ssize_t got; (got = ::read (fd, buffer, sizeof buffer)) > 0;)
                bytes.append (buffer, (std::size_t) got);
            ::close (fd);
            ++reads;
            partial += bytes != texts[0] && bytes != texts[1] ? 1 : 0;
        }
        _exit (missing == 0 && partial == 0 ? 0 : 1);
    }
    ASSERT_GT (reader, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (OwnFile::replace (plot.at, texts[i % 2]));
    writeText (stopFile, "");
    int status = 0;
    ASSERT_EQ (::waitpid (reader, &status, 0), reader);
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (fs::directory_iterator (plot.folder) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator (plot.folder))
        EXPECT_NE (entry.path().filename().string().front(), '.') << entry.path(); // no side file stays
}

// A lock file's name that holds a link, a FIFO or a folder gives no descriptor, and nothing is
// created through the link.
TEST (OwnFile, ALockFileOpensOnlyAsARegularFileOfItsOwn)
{
    struct Case { const char* name; std::function<void (const Plot&)> plant; bool opened; };
    const Case cases[] = {
        { "nothing yet", [] (const Plot&) {}, true },
        { "a dangling link", [] (const Plot& p) { fs::create_symlink (p.folder / "made-elsewhere", p.at); }, false },
        { "a FIFO", [] (const Plot& p) { ASSERT_EQ (::mkfifo (p.at.c_str(), 0644), 0); }, false },
        { "a link to /dev/zero", [] (const Plot& p) { fs::create_symlink ("/dev/zero", p.at); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Plot plot;
        c.plant (plot);
        EXPECT_EQ (OwnFile::openLock (plot.at).isOpen(), c.opened);
        EXPECT_FALSE (fs::exists (plot.folder / "made-elsewhere"));
    }
}
