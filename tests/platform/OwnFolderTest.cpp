#include "platform/OwnFolder.h"
#include "platform/OwnSideFile.h"
#include "platform/SideFile.h"
#include "tests/platform/FileAge.h"
#include "tests/platform/PrivateMountNamespace.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using rev::platform::OwnFolder;

void writeText (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

using testsupport::nowMs;
using testsupport::setAge;

/** A folder of the user's with files the program must never list, read or remove. */
struct UsersFolder
{
    testsupport::TemporaryFolder temp;
    fs::path root { temp.path() };
    fs::path users = root / "users";

    UsersFolder()
    {
        fs::create_directory (users);
        for (const char* name : { ".env", "production.env", "old.tmp", "old.lock", "a.sending", ".x.part-0123456789abcdef" })
        {
            writeText (users / name, std::string ("the user's ") + name);
            setAge (users / name, 86'400'000);
        }
    }

    void expectUntouched() const
    {
        for (const char* name : { ".env", "production.env", "old.tmp", "old.lock", "a.sending", ".x.part-0123456789abcdef" })
            EXPECT_EQ (readText (users / name), std::string ("the user's ") + name);
    }
};
} // namespace

// A folder of the program replaced by a link to a folder of the user's, or by anything but a
// folder, is not opened: nothing in it is listed, read, written or removed.
TEST (OwnFolder, AFolderReplacedByALinkOrAFileIsLeftAlone)
{
    struct Case { const char* name; void (*plant) (const fs::path& at, const fs::path& users); OwnFolder::Outcome outcome; };
    const Case cases[] = {
        { "a link to the user's folder", [] (const fs::path& at, const fs::path& users) { fs::create_symlink (users, at); }, OwnFolder::Outcome::refused },
        { "a FIFO", [] (const fs::path& at, const fs::path&) { ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); }, OwnFolder::Outcome::refused },
        { "a file", [] (const fs::path& at, const fs::path&) { writeText (at, "x"); }, OwnFolder::Outcome::refused },
        { "nothing", [] (const fs::path&, const fs::path&) {}, OwnFolder::Outcome::absent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UsersFolder plot;
        const auto at = plot.root / "outbox";
        c.plant (at, plot.users);
        for (const auto& folder : { OwnFolder::open (plot.root, "outbox"), OwnFolder::openChosen (plot.root).child ("outbox") })
        {
            EXPECT_EQ (folder.outcome(), c.outcome);
            EXPECT_TRUE (folder.entries().empty());
            EXPECT_FALSE (folder.read ("production.env", { 4096 }).wasRead());
            EXPECT_FALSE (folder.remove (".env"));
            EXPECT_FALSE (folder.replace ("new.env", "x"));
            EXPECT_EQ (folder.removeLeftovers (0, nowMs()), 0);
        }
        OwnFolder::openChosen (plot.root).removeTree ("outbox"); // a link there goes as a name
        plot.expectUntouched();
    }
}

// Inside a real folder each entry is taken as the name itself: a link is listed as a link, removing
// it removes the name, and a tree removal takes links inside as names and never leads out.
TEST (OwnFolder, EntriesAreTheirOwnNamesAndRemovalsNeverLeadOut)
{
    UsersFolder plot;
    const auto own = plot.root / "own";
    fs::create_directories (own / "inner");
    writeText (own / "file", "x");
    fs::create_symlink (plot.users, own / "folder-link");
    fs::create_symlink (plot.users / ".env", own / "file-link");
    fs::create_symlink (plot.users, own / "inner" / "deeper-link");

    const auto folder = OwnFolder::openChosen (plot.root);
    const auto inside = folder.child ("own");
    auto entries = inside.entries();
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].name, "file");
    EXPECT_EQ (entries[0].type, OwnFolder::Type::regular);
    EXPECT_EQ (entries[1].type, OwnFolder::Type::link);
    EXPECT_EQ (entries[2].type, OwnFolder::Type::link);
    EXPECT_EQ (entries[3].type, OwnFolder::Type::folder);
    EXPECT_FALSE (inside.child ("folder-link").isOpen());

    EXPECT_TRUE (inside.remove ("file-link"));
    EXPECT_FALSE (inside.remove ("inner")); // a folder goes only as a tree
    EXPECT_TRUE (folder.removeTree ("own"));
    EXPECT_FALSE (fs::exists (own));
    plot.expectUntouched();
}

// A file system mounted on a folder inside the tree, or a folder of the user's bound there, is
// someone else's: removing the tree removes what is the tree's own and leaves the mount and the folders
// that lead to it.
TEST (OwnFolder, ATreeIsRemovedWithoutCrossingIntoAMountInside)
{
    using testsupport::PrivateMountNamespace;
    struct Case
    {
        const char* name;
        void (*mount) (const fs::path& users, const fs::path& at);
        const char* onTheMount; // a file that must still be there, seen through the mount
    };
    const Case cases[] = {
        { "a tmpfs", [] (const fs::path& users, const fs::path& at) {
              PrivateMountNamespace::mountTmpfs (at);
              std::ofstream (at / "on the mount") << "kept";
              (void) users;
          },
          "on the mount" },
        { "a bind mount of the user's folder", [] (const fs::path& users, const fs::path& at) { PrivateMountNamespace::bind (users, at); },
          "production.env" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UsersFolder plot;
        const auto own = plot.root / "own";
        fs::create_directories (own / "inner" / "mounted");
        writeText (own / "file", "x");
        writeText (own / "inner" / "file", "x");
        const auto outcome = PrivateMountNamespace::run ([&] {
            c.mount (plot.users, own / "inner" / "mounted");
            const bool removed = OwnFolder::openChosen (plot.root).removeTree ("own");
            std::string report = removed ? "removed\n" : "kept\n";
            for (const auto& entry : fs::recursive_directory_iterator (own))
                report += entry.path().lexically_relative (plot.root).string() + "\n";
            return report;
        });
        if (! outcome.whyNot.empty())
            GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
        ASSERT_EQ (outcome.failure, "");
        EXPECT_EQ (outcome.report.substr (0, outcome.report.find ('\n')), "kept");
        EXPECT_FALSE (fs::exists (own / "file")) << "what is the tree's own goes";
        EXPECT_FALSE (fs::exists (own / "inner" / "file"));
        EXPECT_NE (outcome.report.find (std::string ("own/inner/mounted/") + c.onTheMount + "\n"), std::string::npos) << outcome.report;
        plot.expectUntouched();
    }
}

// Of two claims of one name only the first succeeds, also where the file system lacks an exclusive
// rename (EINVAL) and the claim falls back to a hard link.
TEST (OwnFolder, AnExclusiveMoveNeverReplacesAName)
{
    for (const bool fallback : { false, true })
    {
        SCOPED_TRACE (fallback ? "link and unlink" : "renameat2");
        testsupport::TemporaryFolder temp;
        writeText (fs::path (temp.path()) / "a", "a");
        writeText (fs::path (temp.path()) / "b", "b");
        const auto folder = OwnFolder::openChosen (temp.path());
        OwnFolder::setExclusiveRenameForTesting (fallback ? +[] (int, const char*, const char*) { errno = EINVAL; return -1; } : nullptr);
        EXPECT_FALSE (folder.moveExclusive ("a", "b"));
        EXPECT_TRUE (folder.moveExclusive ("a", "c"));
        EXPECT_FALSE (folder.moveExclusive ("a", "d"));
        OwnFolder::setExclusiveRenameForTesting (nullptr);
        EXPECT_EQ (readText (fs::path (temp.path()) / "b"), "b");
        EXPECT_EQ (readText (fs::path (temp.path()) / "c"), "a");
        EXPECT_FALSE (fs::exists (fs::path (temp.path()) / "a"));
    }
}

// What a crash left of a write goes at the next start: only the hidden side and old files of the
// program's writers, only regular files, and only once they are older than any running write.
TEST (OwnFolder, LeftoversOfACrashGoAndNothingElse)
{
    struct Case { const char* name; bool folder; std::int64_t ageMs; bool removed; };
    const Case cases[] = {
        { ".Sonavel.settings.part-0123456789abcdef", false, 7'200'000, true },
        { ".install-id.old-fedcba9876543210", false, 7'200'000, true },
        { ".Sonavel.settings.part-00000000000000aa", false, 60'000, false },     // a copy may still write it
        { ".Sonavel.settings.part-0123", false, 7'200'000, false },              // not a name of ours
        { ".Sonavel.settings.part-0123456789ABCDEF", false, 7'200'000, false },
        { "Sonavel.settings.part-0123456789abcdef", false, 7'200'000, false },   // not hidden
        { ".notes.txt", false, 7'200'000, false },
        { ".folder.part-0123456789abcdef", true, 7'200'000, false },
    };
    testsupport::TemporaryFolder temp;
    const fs::path root (temp.path());
    for (const auto& c : cases)
    {
        if (c.folder)
            fs::create_directory (root / c.name);
        else
            writeText (root / c.name, "x");
        setAge (root / c.name, c.ageMs);
    }
    EXPECT_EQ (OwnFolder::openChosen (root).removeLeftovers (3'600'000, nowMs()), 2);
    for (const auto& c : cases)
        EXPECT_EQ (fs::exists (root / c.name), ! c.removed) << c.name;
}

/** Runs `check` once with the kernel's resolver (where the kernel has one) and once with the walk of
    one component at a time that stands in for it. */
template <typename Check>
void withEachResolver (Check&& check)
{
    using rev::platform::OwnFile;
    for (const auto resolver : { OwnFile::Resolver::kernel, OwnFile::Resolver::walk })
    {
        SCOPED_TRACE (resolver == OwnFile::Resolver::kernel ? "openat2" : "walk");
        OwnFile::setResolverForTesting (resolver);
        check();
        OwnFile::setResolverForTesting (OwnFile::Resolver::kernel);
    }
}

// A folder below a base is reached only through real folders: a link at any component (the first,
// one between, the last), a file, "..", an absolute path or a name that is missing stops it, and
// nothing behind it is listed or written. The base itself may be reached through a link.
TEST (OwnFolder, AFolderBelowABaseIsReachedOnlyThroughRealFolders)
{
    struct Case { const char* name; const char* below; OwnFolder::Outcome outcome; };
    const Case cases[] = {
        { "real folders all the way", "Tracks/app-x/Song 1a2b3c4d", OwnFolder::Outcome::open },
        { "the same, spelt with dots and a trailing slash", "./Tracks//app-x/./Song 1a2b3c4d/", OwnFolder::Outcome::open },
        { "the base itself", "", OwnFolder::Outcome::open },
        { "a link at the first component", "Linked/app-x/Song 1a2b3c4d", OwnFolder::Outcome::refused },
        { "a link between", "Tracks/linked/Song 1a2b3c4d", OwnFolder::Outcome::refused },
        { "a link at the last component", "Tracks/app-x/linked", OwnFolder::Outcome::refused },
        { "a file on the way", "Tracks/file/Song 1a2b3c4d", OwnFolder::Outcome::refused },
        { "a way up and back", "Tracks/../Tracks/app-x", OwnFolder::Outcome::refused },
        { "a way out", "../users", OwnFolder::Outcome::refused },
        { "an absolute path", "/tmp", OwnFolder::Outcome::refused },
        { "a missing name", "Tracks/app-y/Song 1a2b3c4d", OwnFolder::Outcome::absent },
    };
    UsersFolder plot;
    const auto base = plot.root / "base";
    fs::create_directories (base / "Tracks" / "app-x" / "Song 1a2b3c4d");
    fs::create_directories (plot.users / "app-x" / "Song 1a2b3c4d");
    writeText (base / "Tracks" / "file", "x");
    fs::create_symlink (plot.users, base / "Linked");
    fs::create_symlink (plot.users, base / "Tracks" / "linked");
    fs::create_symlink (plot.users, base / "Tracks" / "app-x" / "linked");
    fs::create_symlink (base, plot.root / "linked-base");

    withEachResolver ([&] {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            for (const auto& folder : { OwnFolder::open (base, c.below), OwnFolder::open (plot.root / "linked-base", c.below),
                                        OwnFolder::openChosen (base).below (c.below) })
            {
                EXPECT_EQ (folder.outcome(), c.outcome);
                EXPECT_EQ (folder.replace ("meta.json", "{}"), c.outcome == OwnFolder::Outcome::open);
            }
            EXPECT_EQ (OwnFolder::readFile (base, fs::path (c.below) / "meta.json", { 16 }).wasRead(), c.outcome == OwnFolder::Outcome::open);
        }
        EXPECT_FALSE (OwnFolder::make (base, "Linked/app-x/new").isOpen());
        EXPECT_FALSE (OwnFolder::make (base, "Tracks/../../users/new").isOpen());
        EXPECT_TRUE (OwnFolder::make (base, "Tracks/app-x/new").isOpen());
    });
    EXPECT_FALSE (fs::exists (plot.users / "meta.json"));
    EXPECT_FALSE (fs::exists (plot.users / "app-x" / "Song 1a2b3c4d" / "meta.json"));
    EXPECT_FALSE (fs::exists (plot.users / "app-x" / "new"));
    EXPECT_FALSE (fs::exists (plot.users / "new"));
    EXPECT_EQ (fs::directory_iterator (plot.users / "app-x" / "Song 1a2b3c4d"), fs::directory_iterator());
    EXPECT_TRUE (fs::exists (base / "Tracks" / "app-x" / "Song 1a2b3c4d" / "meta.json"));
    plot.expectUntouched();
}

TEST (OwnFolder, MakeCreatesTheFolderButNotThroughALink)
{
    UsersFolder plot;
    EXPECT_TRUE (OwnFolder::make (plot.root, fs::path ("a") / "b").isOpen());
    EXPECT_TRUE (fs::is_directory (plot.root / "a" / "b"));
    fs::create_symlink (plot.users, plot.root / "linked");
    EXPECT_EQ (OwnFolder::make (plot.root, "linked").outcome(), OwnFolder::Outcome::refused);
    EXPECT_EQ (OwnFolder::make (plot.root, fs::path ("linked") / "deeper").outcome(), OwnFolder::Outcome::refused);
    EXPECT_FALSE (fs::exists (plot.users / "deeper"));
    EXPECT_EQ (OwnFolder::openChosen (plot.root).makeChild ("linked").outcome(), OwnFolder::Outcome::refused);
    EXPECT_TRUE (OwnFolder::openChosen (plot.root / "linked").isOpen());
    plot.expectUntouched();
}

// A folder that is not open says why, and so does a side file that was to go in it: a folder that
// could not be made on a read-only disk is not merely absent.
TEST (OwnFolder, AFolderThatIsNotOpenSaysWhy)
{
    using testsupport::PrivateMountNamespace;
    UsersFolder plot;
    fs::create_symlink (plot.users, plot.root / "linked");
    const auto linkedError = OwnFolder::make (plot.root, fs::path ("linked") / "deeper").error();
    EXPECT_TRUE (linkedError == ELOOP || linkedError == ENOTDIR) << linkedError;
    EXPECT_EQ (OwnFolder::open (plot.root, "missing").error(), ENOENT);
    EXPECT_EQ (OwnFolder::make (plot.root, std::string (300, 'x')).error(), ENAMETOOLONG);
    EXPECT_EQ (OwnFolder::make (plot.root, "made").error(), 0);

    const auto readOnly = plot.root / "read-only";
    fs::create_directory (readOnly);
    const auto outcome = PrivateMountNamespace::run ([&] {
        if (::mount ("sonavel-test", readOnly.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            throw PrivateMountNamespace::Refused (std::string ("cannot mount a read-only tmpfs: ") + std::strerror (errno));
        const auto folder = OwnFolder::make (readOnly, "Song");
        const rev::platform::OwnSideFile file (folder, "source.wav");
        return std::to_string (folder.error()) + " " + std::to_string (file.error());
    });
    if (! outcome.whyNot.empty())
        GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
    ASSERT_EQ (outcome.failure, "");
    EXPECT_EQ (outcome.report, std::to_string (EROFS) + " " + std::to_string (EROFS));
    plot.expectUntouched();
}

TEST (OwnFolder, ANewFileIsCreatedOnlyUnderAFreeNameAndWithItsMode)
{
    UsersFolder plot;
    const auto own = OwnFolder::make (plot.root, "own");
    fs::create_symlink (plot.users / "planted", plot.root / "own" / "dangling");
    fs::create_symlink (plot.users / ".env", plot.root / "own" / "linked");
    writeText (plot.root / "own" / "taken", "ours");

    for (const char* name : { "dangling", "linked", "taken" })
    {
        SCOPED_TRACE (name);
        errno = 0;
        EXPECT_FALSE (own.createNew (name, 0600).isOpen());
        EXPECT_EQ (errno, EEXIST);
    }
    EXPECT_FALSE (fs::exists (plot.users / "planted"));
    EXPECT_EQ (readText (plot.root / "own" / "taken"), "ours");

    const auto created = own.createNew ("fresh", 0600);
    ASSERT_TRUE (created.isOpen());
    struct stat status {};
    ASSERT_EQ (::fstat (created.get(), &status), 0);
    EXPECT_TRUE (S_ISREG (status.st_mode));
    EXPECT_EQ (status.st_mode & 0777, 0600u);
    EXPECT_EQ (own.makeChild ("private", 0700).outcome(), OwnFolder::Outcome::open);
    ASSERT_EQ (::lstat ((plot.root / "own" / "private").c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0700u);
    plot.expectUntouched();
}
