/*
 * Builds real cache trees in a temporary folder, runs the calls that recognise, list, measure and
 * clear cache folders, and compares what they return with what is left on disk and in the Trash. A
 * test lays out its folders first, makes the call, and then checks both sides, because an outcome
 * that reads well proves little if a user's file has gone. The Trash is found through the process
 * environment and its rename step can be replaced for the whole process, so the fixture sets up
 * the one and resets the other around each test. Tests that need a mounted disk do their work in a
 * private mount namespace, hand their findings back as text, and are skipped where such a mount is
 * refused.
 */
#include "ui/views/panels/CacheItems.h"

#include "analysis/CacheFolderLocks.h"
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "tests/platform/PrivateMountNamespace.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/NotUtf8Names.h"
#include "tests/support/OrdinaryFileRights.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/views/panels/CacheTreeSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using rev::ui::folderSize;
using rev::ui::forEachCacheItem;
using rev::ui::looksLikeCacheItem;
using rev::ui::moveCacheItemsToTrash;

using cachetest::makeResultItem;
using cachetest::notCancelled;
using cachetest::writeBytes;

/** A cache root in a fresh temporary folder and a Trash of its own (XDG_DATA_HOME), so that the
    test sees only what it moved. */
struct CacheItemsTest : ::testing::Test
{
    // The variable has to be set before a test first asks for the Trash folder, or its moves would
    // end up in the real Trash of whoever runs the tests. The root is created here; "outside" is
    // not, so a test that needs it makes it by writing into it.
    CacheItemsTest()
    {
        environment.set ("XDG_DATA_HOME", temporary.path() + "/data");
        root.createDirectory();
    }

    // An empty function takes out whatever a test installed. The seam outlives the test object, so
    // a lambda left in it would refer to local variables that are gone by the time the next test
    // moves something.
    ~CacheItemsTest() override { rev::platform::Trash::setRenameSeamForTesting ({}); }

    // Gives paths relative to the root, so that an item in a track folder shows where it was
    // found. They are sorted because the order in which a folder is read is not fixed.
    std::vector<juce::String> itemNames()
    {
        std::vector<juce::String> names;
        forEachCacheItem (root, notCancelled, [&] (const juce::File& item) { names.push_back (item.getRelativePathFrom (root)); });
        std::sort (names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> trashed() { return cachetest::trashedNames(); }

    // Stays first among the members: the initialisers of "root" and "outside" below read its path,
    // and members are initialised in the order they are declared.
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    juce::File root { juce::String (temporary.path()) + "/Cache" };
    juce::File outside { juce::String (temporary.path()) + "/Elsewhere" };
};

// What a folder holds never makes it the cache's: only its place in the root's own layout, or the
// mark the cache leaves in a folder it makes directly in a root.
TEST_F (CacheItemsTest, AFolderAViewModelNamesIsAnItemOnlyInTheCachesOwnLayout)
{
    // One folder to judge. "make" builds it under either the root or the folder outside and
    // returns the folder to ask about, and "item" is the answer expected for it.
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& root, const juce::File& outside)> make;
        bool item;
    };
    // Returns the folder, not the file, so that calls can be nested to put several files in one
    // folder. The file may be a path such as "Take/source.wav", whose missing folders are made on
    // the way.
    const auto withFile = [] (const juce::File& folder, const char* file) {
        writeBytes (folder.getChildFile (file), 5);
        return folder;
    };
    // The same two file names a finished cache folder holds, but without the mark. Set against the
    // first two cases, which use makeResultItem, this shows that the mark decides and not the
    // contents.
    const auto usersResult = [&] (const juce::File& folder) { return withFile (withFile (folder, "meta.json"), "source.wav"); };
    // The layout has two parts, the exact name "Tracks" directly in the root and an identifier
    // below it. The cases further down break one part at a time: "tracks/0011" has other letters,
    // "Tracks/Album" has no identifier, and the same path under "outside" has the wrong root.
    const juce::String track ("Tracks/00000000000000000000000000000011");
    const Case cases[] = {
        { "made by the cache in the root", [] (const juce::File& r, const juce::File&) { return makeResultItem (r.getChildFile ("Song 1a2b3c4d")); }, true },
        { "made by the cache, outside every root", [] (const juce::File&, const juce::File& o) { return makeResultItem (o.getChildFile ("Song 1a2b3c4d")); }, true },
        { "the root's own track folder", [&] (const juce::File& r, const juce::File&) { return withFile (r.getChildFile (track), "Take/source.wav"); }, true },
        { "in the root's own track folder", [&] (const juce::File& r, const juce::File&) { return withFile (r.getChildFile (track + "/Take"), "notes.txt"); }, true },
        { "the user's result-like folder in the root", [&] (const juce::File& r, const juce::File&) { return usersResult (r.getChildFile ("site")); }, false },
        { "the user's result-like folder outside", [&] (const juce::File&, const juce::File& o) { return usersResult (o.getChildFile ("Result")); }, false },
        { "only meta.json inside", [&] (const juce::File&, const juce::File& o) { return withFile (o.getChildFile ("Result"), "meta.json"); }, false },
        { "empty", [] (const juce::File&, const juce::File& o) { auto f = o.getChildFile ("Fresh"); f.createDirectory(); return f; }, false },
        { "in another folder named Tracks", [&] (const juce::File&, const juce::File& o) { return withFile (o.getChildFile (track), "Take/source.wav"); }, false },
        { "in the root's tracks in other letters", [&] (const juce::File& r, const juce::File&) { return withFile (r.getChildFile ("tracks/0011"), "notes.txt"); }, false },
        { "in the root's Tracks, not a track folder", [&] (const juce::File& r, const juce::File&) { return usersResult (r.getChildFile ("Tracks/Album")); }, false },
        { "in a folder of the root's Tracks that is no track folder", [&] (const juce::File& r, const juce::File&) { return usersResult (r.getChildFile ("Tracks/Album/Disc 1")); }, false },
        { "a mark that is a link", [&] (const juce::File& r, const juce::File&) {
              // The link points to a meta.json that exists, so a check that followed links would
              // find a regular file under the mark's name and accept the folder. The expected
              // answer is false, so the mark has to be a file itself.
              const auto folder = usersResult (r.getChildFile ("Linked"));
              std::filesystem::create_symlink (folder.getChildFile ("meta.json").getFullPathName().toStdString(),
                                               folder.getChildFile (".sonavel-folder").getFullPathName().toStdString());
              return folder; }, false },
        { "a user's folder", [&] (const juce::File&, const juce::File& o) { return withFile (o.getChildFile ("Photos"), "beach.jpg"); }, false },
        { "only a hidden file", [&] (const juce::File&, const juce::File& o) { return withFile (o.getChildFile ("Quiet"), ".hidden"); }, false },
        { "source.wav a folder", [&] (const juce::File&, const juce::File& o) { return withFile (o.getChildFile ("Odd"), "source.wav/x"); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The folder is built while the arguments are evaluated, so it is on disk before the
        // question is asked.
        EXPECT_EQ (looksLikeCacheItem (root, c.make (root, outside)), c.item);
    }
}

// Runs three steps on each tree in a fixed order: measure, clear the user's own folders by name,
// then clear all. The middle step must move nothing, or the last one would find a different tree
// from the one that was measured.
TEST_F (CacheItemsTest, AChosenRootOfTheUsersOwnFoldersYieldsOnlyTheCachesItems)
{
    struct Case
    {
        const char* name;
        const char* root;
        // An entry that ends in "/" stands for an empty folder, any other for a file of 100 bytes.
        std::vector<const char*> userFiles; // below the root
        // List these in the sorted order of their last path part: they are compared as they stand
        // with the sorted names from the Trash, as with "Song 1a2b3c4d" before "Take 0a1b2c3d".
        std::vector<const char*> items;     // folders made as the cache makes them
    };
    // In the first case the chosen root is itself called "Tracks", which must not turn the albums
    // in it into track folders. The last case puts real items beside folders and lock files that
    // resemble the cache's in name or contents.
    const Case cases[] = {
        { "a root named Tracks", "Music/Tracks", { "Album 1/01.flac", "Album 2/02.mp3" }, { "Song 1a2b3c4d" } },
        { "empty subfolders", "Cache", { "Empty 1/", "Empty 2/", "Tracks/Empty 3/Empty 4/" }, {} },
        { "the user's audio", "Music", { "Album/Disc 1/01.wav", "Live/set.wav", "Tracks/Album/Disc 2/02.wav" }, { "Tracks/00000000000000000000000000000011/Take" } },
        { "look-alikes of the cache's folders", "Work",
          { "site/meta.json", "Stems/source.wav", "Stems/meta.json", "Tracks/Album/Mix/source.wav", "Tracks/Album/Mix/meta.json",
            "Tracks/Mix/source.wav", "Tracks/app-1/Mix/source.wav", "sonavel-notes.lock", "sonavel-site.lock", "Tracks/sonavel-Album.lock" },
          { "Song 1a2b3c4d", "Tracks/app-00000000000000000000000000000001/Take 0a1b2c3d" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chosen = juce::File (juce::String (temporary.path())).getChildFile ("chosen").getChildFile (c.root);
        // Roots of different cases can overlap: the first uses "Music/Tracks" and the third
        // "Music", so without this the third would still hold the albums of the first. The Trash
        // is emptied for the same reason, since its whole content is compared below.
        chosen.deleteRecursively();
        fs::remove_all (rev::platform::trashFolder());
        for (const auto* path : c.userFiles)
        {
            if (juce::String (path).endsWith ("/"))
                chosen.getChildFile (path).createDirectory();
            else
                writeBytes (chosen.getChildFile (path), 100);
        }
        // Keeps just the last part of each path, because that is the name a moved folder has in
        // the Trash: "Tracks/app-00000000000000000000000000000001/Take 0a1b2c3d" arrives there as
        // "Take 0a1b2c3d".
        std::vector<std::string> itemNames;
        for (const auto* path : c.items)
        {
            makeResultItem (chosen.getChildFile (path));
            itemNames.push_back (chosen.getChildFile (path).getFileName().toStdString());
        }

        const auto measured = rev::ui::measureCache (chosen, {}, {}, notCancelled);
        EXPECT_EQ (measured.allCount, (int) c.items.size());
        // An item weighs 1010 bytes: 10 for meta.json, 1000 for source.wav and nothing for the
        // empty mark. The last case has two items and so 2020 bytes; the user's files of 100 bytes
        // each must not show up in the sum.
        EXPECT_EQ (measured.allBytes, 1010 * (std::int64_t) c.items.size());

        // "Clear" of the user's folders, named as a track's would be: each stays and is named.
        juce::Array<juce::File> usersFolders;
        // Takes the part before the first "/" and drops repeats and plain files. In the last case
        // "Stems/source.wav" and "Stems/meta.json" both give "Stems", a lock file in the root is
        // no folder, and what remains is "site", "Stems" and "Tracks". That "Tracks" holds a real
        // item does not make it one.
        for (const auto* path : c.userFiles)
            if (const auto top = chosen.getChildFile (juce::String (path).upToFirstOccurrenceOf ("/", false, false)); top.isDirectory())
                usersFolders.addIfNotAlreadyThere (top);
        // With false as the third argument just the folders passed in are considered. Each of them
        // is refused, and the refusals come back in the order given, which the comparison by index
        // below relies on.
        const auto cleared = moveCacheItemsToTrash (chosen, usersFolders, false, {}, notCancelled);
        ASSERT_EQ (cleared.left.size(), (size_t) usersFolders.size());
        for (size_t i = 0; i < cleared.left.size(); ++i)
        {
            EXPECT_EQ (cleared.left[i].name, usersFolders[(int) i].getFileName());
            EXPECT_EQ (cleared.left[i].reason, "not a folder Sonavel made");
        }
        EXPECT_TRUE (trashed().empty());

        // Nothing is reported as left although the user's folders are all still there: clearing
        // everything passes over what is not the cache's in silence, while a folder asked for by
        // name is reported when it is refused.
        EXPECT_TRUE (moveCacheItemsToTrash (chosen, {}, true, {}, notCancelled).left.empty());
        EXPECT_EQ (trashed(), itemNames);
        for (const auto* path : c.userFiles)
            EXPECT_TRUE (chosen.getChildFile (path).exists()) << path;
    }
}

// A disk the user mounted in the folder they chose as the cache, holding folders like the cache's:
// measuring, "Clear" and "Clear all" leave it as it was.
TEST_F (CacheItemsTest, ADiskMountedInAChosenRootIsLeftAsItWas)
{
    using testsupport::PrivateMountNamespace;
    const auto chosen = juce::File (juce::String (temporary.path())).getChildFile ("Work");
    const auto disk = chosen.getChildFile ("disk");
    // The mount needs an existing folder to sit on, so this is made before the namespace is
    // entered.
    disk.createDirectory();
    // The lambda makes no checks of its own. It writes what it saw into a string, and the test
    // compares that string once the run is over.
    const auto outcome = PrivateMountNamespace::run ([&] {
        PrivateMountNamespace::mountTmpfs (disk.getFullPathName().toStdString());
        for (const char* path : { "site/meta.json", "Stems/source.wav", "Tracks/Album/Mix/source.wav" })
            writeBytes (disk.getChildFile (path), 100);
        makeResultItem (chosen.getChildFile ("Song 1a2b3c4d"));
        const auto measured = rev::ui::measureCache (chosen, {}, {}, notCancelled);
        // Names the mount point itself and a folder on it, so a refusal of both gives the 2 in the
        // report. Clearing all, next, is expected to pass over the disk without naming it, which
        // gives the 0.
        const auto cleared = moveCacheItemsToTrash (chosen, { disk, disk.getChildFile ("site") }, false, {}, notCancelled);
        const auto all = moveCacheItemsToTrash (chosen, {}, true, {}, notCancelled);
        std::string report = "counted " + std::to_string (measured.allCount) + ", left by Clear " + std::to_string (cleared.left.size())
                           + ", left by Clear all " + std::to_string (all.left.size()) + "\n";
        for (const auto& name : trashed())
            report += "trashed " + name + "\n";
        // Compares the size and not mere existence, so a file that was emptied or cut short counts
        // as lost too.
        for (const char* path : { "site/meta.json", "Stems/source.wav", "Tracks/Album/Mix/source.wav" })
            report += (disk.getChildFile (path).getSize() == 100 ? "kept " : "lost ") + std::string (path) + "\n";
        return report;
    });
    // This comes before the checks below, because a machine that refuses the mount has no report
    // to compare and should not count as a failure.
    if (! outcome.whyNot.empty())
        GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
    ASSERT_EQ (outcome.failure, "");
    EXPECT_EQ (outcome.report, "counted 1, left by Clear 2, left by Clear all 0\n"
                               "trashed Song 1a2b3c4d\n"
                               "kept site/meta.json\nkept Stems/source.wav\nkept Tracks/Album/Mix/source.wav\n");
}

TEST_F (CacheItemsTest, WalksSourceFoldersAndTrackItemsHiddenOnesIncludedPassingOverOtherFolders)
{
    makeResultItem (root.getChildFile ("Song a"));
    // A leading dot hides the folder from an ordinary listing, yet it holds cached audio like its
    // neighbours and has to be found.
    makeResultItem (root.getChildFile (".Hidden b"));
    makeResultItem (root.getChildFile ("Tracks/app-00000000000000000000000000000001/Take c"));
    makeResultItem (root.getChildFile ("Tracks/00000000000000000000000000000022/Take d"));
    makeResultItem (root.getChildFile ("Tracks/00000000000000000000000000000022/Take d/Nested e")); // three levels down: not an item
    writeBytes (root.getChildFile ("Photos/beach.jpg"), 10);        // the user's own
    writeBytes (root.getChildFile ("loose.wav"), 10);               // files are ignored
    writeBytes (root.getChildFile ("Tracks/sonavel-app-00000000000000000000000000000001.lock"), 0);
    // The target does not exist yet, which a symbolic link allows. The line after next turns it
    // into a complete, marked item, so "Link" would qualify if the walk followed links; it is
    // missing from the expected names.
    std::filesystem::create_directory_symlink (outside.getFullPathName().toStdString(), (root.getFullPathName() + "/Link").toStdString());
    makeResultItem (outside);

    EXPECT_EQ (itemNames(), (std::vector<juce::String> { ".Hidden b", "Song a", "Tracks/00000000000000000000000000000022/Take d", "Tracks/app-00000000000000000000000000000001/Take c" }));

    // The flag is already set when the walk begins, so not even the first item may be handed to
    // the callback.
    const std::atomic<bool> cancelled { true };
    int visited = 0;
    forEachCacheItem (root, cancelled, [&] (const juce::File&) { ++visited; });
    EXPECT_EQ (visited, 0);
}

TEST_F (CacheItemsTest, FolderSizeAddsEveryFileBelowAndStopsWhenCancelled)
{
    const auto item = makeResultItem (root.getChildFile ("Song"), 3000);
    writeBytes (item.getChildFile ("stems/dry_vocals.wav"), 500);
    writeBytes (item.getChildFile (".partial"), 7);
    writeBytes (outside.getChildFile ("big.wav"), 100000);
    // The link leads to 100000 bytes outside the item. They must not be added, since moving the
    // item to the Trash would not free them.
    std::filesystem::create_symlink (outside.getChildFile ("big.wav").getFullPathName().toStdString(),
                                     item.getChildFile ("link.wav").getFullPathName().toStdString());

    // The sum is 3517: source.wav, meta.json, the file in a subfolder and the hidden one. The
    // empty mark adds nothing.
    EXPECT_EQ (folderSize (root, item, notCancelled), 3000 + 10 + 500 + 7);
    const std::atomic<bool> cancelled { true };
    // A cancelled count gives 0 and no partial sum, the same value as for the missing folder
    // below, so a caller has to look at its flag to tell the two apart.
    EXPECT_EQ (folderSize (root, item, cancelled), 0);
    EXPECT_EQ (folderSize (root, root.getChildFile ("missing"), notCancelled), 0);
}

TEST_F (CacheItemsTest, MovingAllKeepsWhatIsInUseMovesTheRestAndDeletesOnlyTheTrackFoldersItEmptied)
{
    const auto kept = makeResultItem (root.getChildFile ("Kept"));
    const auto gone = makeResultItem (root.getChildFile ("Gone"));
    const auto userFolder = root.getChildFile ("Photos");
    writeBytes (userFolder.getChildFile ("beach.jpg"), 10);
    // Holds two items, so it becomes empty with the second move and not the first.
    const auto emptied = root.getChildFile ("Tracks/00000000000000000000000000000033");
    makeResultItem (emptied.getChildFile ("Take 1"));
    makeResultItem (emptied.getChildFile ("Take 2"));
    // One of its two items is on the keep list, so this track folder must outlast the move while
    // its other item goes.
    const auto half = root.getChildFile ("Tracks/00000000000000000000000000000044");
    const auto halfKept = makeResultItem (half.getChildFile ("Take 3"));
    makeResultItem (half.getChildFile ("Take 4"));
    // Empty before the move: the user's, or a copy's that is just starting. Not the move's to delete.
    const auto alreadyEmpty = root.getChildFile ("Tracks/00000000000000000000000000000055");
    alreadyEmpty.createDirectory();
    const auto startingCopy = root.getChildFile ("Tracks/app-00000000000000000000000000000bbb");
    startingCopy.createDirectory();

    // A folder outside the root is moved only when it looks like an item.
    const auto outsideItem = makeResultItem (outside.getChildFile ("Take 5"));
    const auto outsideUser = outside.getChildFile ("Documents");
    writeBytes (outsideUser.getChildFile ("letter.txt"), 10);
    const auto aFile = outside.getChildFile ("file.wav");
    writeBytes (aFile, 10);

    // The first path is given in capitals and still has to protect "Kept", so the keep list is
    // matched without regard to case. A mistake in that direction leaves a folder in place; the
    // opposite one would move something in use.
    const juce::Array<juce::File> keep { juce::File (kept.getFullPathName().toUpperCase()),
                                         halfKept };
    // Clears everything in the root and the named folders together. The empty File at the end of
    // the list is passed over without an entry, which is why two entries are expected for four
    // paths, in the order they were given.
    const auto outcome = moveCacheItemsToTrash (root, { outsideItem, outsideUser, aFile, juce::File() }, true, keep, notCancelled);
    ASSERT_FALSE (outcome.cancelled);
    ASSERT_EQ (outcome.left.size(), 2u) << "what is no folder of the cache's stays, and is named";
    EXPECT_EQ (outcome.left[0].name, "Documents");
    EXPECT_EQ (outcome.left[0].reason, "not a folder Sonavel made");
    EXPECT_EQ (outcome.left[1].name, "file.wav");
    EXPECT_EQ (outcome.left[1].reason, "not a folder");

    for (const auto& stays : { kept, userFolder, halfKept, half, outsideUser, root.getChildFile ("Tracks"), alreadyEmpty, startingCopy })
        EXPECT_TRUE (stays.isDirectory()) << stays.getFullPathName();
    EXPECT_TRUE (aFile.existsAsFile());
    // "emptied" is gone as well, but its name is missing from the Trash list below: a track folder
    // emptied by the move is deleted, and just the items in it are moved.
    for (const auto& goes : { gone, emptied, outsideItem, half.getChildFile ("Take 4") })
        EXPECT_FALSE (goes.exists()) << goes.getFullPathName();
    EXPECT_EQ (trashed(), (std::vector<std::string> { "Gone", "Take 1", "Take 2", "Take 4", "Take 5" }));
}

TEST_F (CacheItemsTest, AFolderTheTrashRefusesStaysWithEverythingInIt)
{
    const auto song = makeResultItem (root.getChildFile ("Song"), 2000);
    const auto take = makeResultItem (root.getChildFile ("Tracks/00000000000000000000000000000066/Take"), 2000);
    int attempts = 0;
    // Takes the place of the rename into the Trash and reports failure each time, counting how
    // often it is asked.
    rev::platform::Trash::setRenameSeamForTesting ([&] (const auto&, const auto&) {
        ++attempts;
        return false;
    });

    const auto outcome = moveCacheItemsToTrash (root, {}, true, {}, notCancelled);

    EXPECT_FALSE (outcome.cancelled);
    ASSERT_EQ (outcome.left.size(), 2u) << "the page says so";
    // Just the start of the reason is compared, because the words after it come from the Trash.
    for (const auto& left : outcome.left)
        EXPECT_TRUE (left.reason.startsWith ("the Trash refused it: ")) << left.reason;
    // One attempt for each of the two items: a refused item is not tried again.
    EXPECT_EQ (attempts, 2);
    for (const auto& item : { song, take })
    {
        EXPECT_TRUE (item.getChildFile ("source.wav").existsAsFile()) << item.getFullPathName();
        // The full 2010 bytes, 2000 of audio and 10 of meta.json, show that no part of the item
        // was removed before or after the refusal.
        EXPECT_EQ (folderSize (root, item, notCancelled), 2010);
    }
    EXPECT_TRUE (trashed().empty());
    std::error_code error;
    // A trashed item has a record in "info" beside its entry in "files", so a refused move must
    // take its record back. On an error is_empty returns false, so a missing "info" folder fails
    // the check as well.
    EXPECT_TRUE (std::filesystem::is_empty (rev::platform::trashFolder() / "info", error)) << "info entries left behind";
}

TEST_F (CacheItemsTest, AStandaloneCopysFolderStaysWhileItsOwnerLockIsHeld)
{
    const auto tracks = root.getChildFile ("Tracks");
    const auto running = tracks.getChildFile ("app-00112233445566778899aabbccddeeff");
    const auto dead = tracks.getChildFile ("app-ffeeddccbbaa99887766554433221100");
    const auto runningTake = makeResultItem (running.getChildFile ("Song 1"));
    // Has no items to move, so it tests the other way a running copy could lose its folder, by
    // being deleted as an empty one.
    const auto emptyRunning = tracks.getChildFile ("app-0000000000000000000000000000000a");
    emptyRunning.createDirectory();
    makeResultItem (dead.getChildFile ("Song 2"));
    // The lock file exists but nobody holds it. Its presence alone must not protect the folder, or
    // what a dead copy left behind could not be cleared.
    writeBytes (rev::CacheFolderLocks::lockFileOf (dead), 0); // left by a copy that died

    // Both locks last to the end of the test, so they are held during the move and while the
    // folders are checked. The assertions make sure of that; without a held lock the test would
    // prove nothing.
    testsupport::LockInOtherProcess owner (rev::CacheFolderLocks::lockFileOf (running).getFullPathName().toStdString());
    ASSERT_TRUE (owner.locked);
    testsupport::LockInOtherProcess emptyOwner (rev::CacheFolderLocks::lockFileOf (emptyRunning).getFullPathName().toStdString());
    ASSERT_TRUE (emptyOwner.locked);

    ASSERT_FALSE (moveCacheItemsToTrash (root, {}, true, {}, notCancelled).cancelled);

    EXPECT_TRUE (runningTake.getChildFile ("source.wav").existsAsFile());
    EXPECT_TRUE (emptyRunning.isDirectory());
    EXPECT_FALSE (dead.exists());
    EXPECT_EQ (trashed(), (std::vector<std::string> { "Song 2" }));
}

// A folder that stays is named with what keeps it: a cache folder Sonavel may not change, a lock
// file that is a link, or an owner in another program, each for itself and none for another.
TEST_F (CacheItemsTest, AFolderThatStaysIsNamedWithWhatKeepsIt)
{
    // Declared outside the cases because a case's "keep" fills it and the lock must still be held
    // when the move runs, after "keep" has returned.
    std::unique_ptr<testsupport::LockInOtherProcess> owner;
    const auto lockOf = [] (const juce::File& song) { return rev::CacheFolderLocks::lockFileOf (song).getFullPathName().toStdString(); };
    struct Case
    {
        const char* name;
        bool all; // "Clear all" or "Clear"
        // Runs once the song folder exists and puts the obstacle in its way. The order matters in
        // the first case: with the root at mode 0555 the folder could no longer be made.
        std::function<void (const juce::File& song)> keep;
        const char* reason;
    };
    const Case cases[] = {
        { "Clear all in a cache folder without write permission", true,
          [&] (const juce::File&) { ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0555), 0); }, "permission denied" },
        { "a lock file that is a link", false,
          [&] (const juce::File& song) { fs::create_symlink (outside.getChildFile ("elsewhere.lock").getFullPathName().toStdString(), lockOf (song)); },
          "its lock file is a link" },
        { "an owner in another program", false,
          [&] (const juce::File& song) {
              owner = std::make_unique<testsupport::LockInOtherProcess> (lockOf (song), true);
              ASSERT_TRUE (owner->locked);
          },
          "in use by Sonavel in another window or program" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = makeResultItem (root.getChildFile ("Song 1a2b3c4d"));
        c.keep (song);
        rev::ui::CacheTrashOutcome outcome;
        {
            // The inner block ends these rights right after the move, so restoring the mode and
            // cleaning up happen without them. The outcome is declared outside the block to be
            // there for the checks.
            const testsupport::OrdinaryFileRights rights;
            outcome = moveCacheItemsToTrash (root, c.all ? juce::Array<juce::File>() : juce::Array<juce::File> { song }, c.all, {}, notCancelled);
        }
        ::chmod (root.getFullPathName().toRawUTF8(), 0755);
        owner.reset();

        ASSERT_EQ (outcome.left.size(), 1u);
        EXPECT_EQ (outcome.left[0].name, "Song 1a2b3c4d");
        EXPECT_EQ (outcome.left[0].reason, c.reason);
        EXPECT_TRUE (song.getChildFile ("source.wav").existsAsFile());
        EXPECT_TRUE (trashed().empty());
        // The next case makes a song of the same name and expects it to be free of the last
        // obstacle, so both the folder and its lock file go. Removing a link takes away the link
        // and not its target, and a lock file that does not exist is no error.
        ASSERT_TRUE (song.deleteRecursively());
        fs::remove (lockOf (song));
    }
}

// "Clear all" in a cache folder on a disk mounted read-only says so.
TEST_F (CacheItemsTest, ACacheFolderOnAReadOnlyDiskIsNamedAsSuch)
{
    using testsupport::PrivateMountNamespace;
    const auto outcome = PrivateMountNamespace::run ([&] {
        const auto path = root.getFullPathName().toStdString();
        // Covers the root made by the fixture with an empty disk, so the item has to be created
        // after this and before the disk becomes read-only.
        PrivateMountNamespace::mountTmpfs (path);
        makeResultItem (root.getChildFile ("Song 1a2b3c4d"));
        // A flag change of the mount point alone, keeping the ones the namespace locks.
        struct statvfs held {};
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        // A remount replaces the whole set of these flags, so one left out would be switched off,
        // and the kernel refuses that for a locked flag. With nodev and nosuid in force, MS_NODEV
        // and MS_NOSUID are added to the request. If statvfs fails, the remount is tried with the
        // basic flags.
        if (::statvfs (path.c_str(), &held) == 0)
            flags |= ((held.f_flag & ST_NODEV) ? (unsigned long) MS_NODEV : 0ul) | ((held.f_flag & ST_NOSUID) ? (unsigned long) MS_NOSUID : 0ul)
                   | ((held.f_flag & ST_NOEXEC) ? (unsigned long) MS_NOEXEC : 0ul);
        // Leaves before anything is moved: on a disk that is still writable the item would go to
        // the Trash and the report would mean nothing.
        if (::mount (nullptr, path.c_str(), nullptr, flags, nullptr) != 0)
            throw PrivateMountNamespace::Refused (std::string ("cannot make the disk read-only: ") + std::strerror (errno));
        std::string report;
        for (const auto& left : moveCacheItemsToTrash (root, {}, true, {}, notCancelled).left)
            report += left.name.toStdString() + ": " + left.reason.toStdString() + "\n";
        return report;
    });
    if (! outcome.whyNot.empty())
        GTEST_SKIP() << "needs a file system mounted where nobody else sees it: " << outcome.whyNot;
    ASSERT_EQ (outcome.failure, "");
    EXPECT_EQ (outcome.report, "Song 1a2b3c4d: read-only disk\n");
}

TEST_F (CacheItemsTest, ACancelledMoveTouchesNothing)
{
    const auto song = makeResultItem (root.getChildFile ("Song"));
    const auto emptyTrack = root.getChildFile ("Tracks/00000000000000000000000000000077");
    emptyTrack.createDirectory();
    const std::atomic<bool> cancelled { true };

    // The song is both named and within reach of clearing all, so neither route may act on it once
    // the flag is set.
    EXPECT_TRUE (moveCacheItemsToTrash (root, { song }, true, {}, cancelled).cancelled);

    EXPECT_TRUE (song.isDirectory());
    EXPECT_TRUE (emptyTrack.isDirectory());
}

// Names that are not UTF-8 anywhere in a chosen root (the user's files and folders beside the
// cache's, folders in "Tracks", folders in a track folder that hold cache files) are read without a
// fault as the settings page measures and clears: an item folder is measured through the folder
// opened as itself, whatever its name, but what can't be reached by the text of its name is not
// moved, and is named with that reason; the rest is measured and moved as ever.
TEST_F (CacheItemsTest, NamesThatAreNotUtf8AreMeasuredAndClearedWithoutAFault)
{
    // The odd names are handled as file system paths, which carry the bytes unchanged, whereas a
    // juce::File holds its path as text.
    const fs::path top = root.getFullPathName().toStdString();
    const auto track = top / "Tracks" / "00000000000000000000000000000033";
    const auto names = testsupport::notUtf8Names();
    // Each name is used in four places, but just the folder inside the track folder is an item by
    // its position. The one in the root has no mark, and the one directly in "Tracks" has no
    // identifier for a name.
    for (const auto& name : names)
    {
        fs::create_directories (top / name.bytes);
        std::ofstream (top / (name.bytes + ".wav")) << "x";
        fs::create_directories (top / "Tracks" / name.bytes);
        fs::create_directories (track / name.bytes);
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the one byte is on disk before anything is measured.
        std::ofstream (track / name.bytes / "source.wav") << "x";
    }
    const auto song = makeResultItem (root.getChildFile ("Song"), 1000);
    const auto take = makeResultItem (root.getChildFile ("Tracks/00000000000000000000000000000033/Take"), 2000);

    const auto measured = rev::ui::measureCache (root, {}, {}, notCancelled);
    const auto oneByteEach = static_cast<std::int64_t> (names.size());
    // With three names, for example, this is 1010 + 2010 + 3 = 3023. The ".wav" files in the root
    // also hold one byte each and are not counted.
    EXPECT_EQ (measured.allBytes, 1010 + 2010 + oneByteEach);
    // Equal to the total even though the oddly named items turn out not to be movable below: the
    // measure goes by what is an item, not by whether the move will succeed.
    EXPECT_EQ (measured.clearableBytes, 1010 + 2010 + oneByteEach);
    ASSERT_EQ (measured.roots.size(), 1u);
    EXPECT_TRUE (measured.roots[0].holdsAnything);

    const auto outcome = moveCacheItemsToTrash (root, {}, true, {}, notCancelled);
    EXPECT_FALSE (outcome.cancelled);
    EXPECT_FALSE (song.exists());
    EXPECT_FALSE (take.exists());
    // One entry for each name and not three: the folders of that name in the root and in "Tracks"
    // are not items and are passed over without a word.
    EXPECT_EQ (outcome.left.size(), names.size());
    for (const auto& left : outcome.left)
        EXPECT_EQ (left.reason, "its name is not UTF-8 text") << left.name;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.label);
        EXPECT_TRUE (fs::is_directory (top / name.bytes));
        EXPECT_TRUE (fs::is_regular_file (top / (name.bytes + ".wav")));
        EXPECT_TRUE (fs::is_directory (top / "Tracks" / name.bytes));
        EXPECT_TRUE (fs::is_regular_file (track / name.bytes / "source.wav"));
    }
}

TEST_F (CacheItemsTest, MeasuringCountsTrackFoldersOutsideTheRootInTheTotalToo)
{
    makeResultItem (root.getChildFile ("Song"), 1000);
    const auto inside = makeResultItem (root.getChildFile ("Tracks/00000000000000000000000000000088/Take"), 2000);
    const auto away = makeResultItem (outside.getChildFile ("Take"), 4000);
    const auto userFolder = outside.getChildFile ("Documents");
    writeBytes (userFolder.getChildFile ("letter.txt"), 8000);

    // Of the six paths two are items. The user's folder, the empty text, the relative path and the
    // missing folder must add nothing and must not stop the count.
    const auto m = rev::ui::measureCache (
        root, { inside.getFullPathName(), away.getFullPathName(), userFolder.getFullPathName(), "", "relative/path", outside.getChildFile ("missing").getFullPathName() },
        {}, notCancelled);

    EXPECT_EQ (m.trackCount, 2);
    EXPECT_EQ (m.trackBytes, 2010 + 4010);
    // "Song", the take inside and the take away. The take inside is met twice, in the list and in
    // the root, and is counted once; otherwise this would be 4 and the bytes below 9040 instead of
    // 7030.
    EXPECT_EQ (m.allCount, 3);
    EXPECT_EQ (m.allBytes, 1010 + 2010 + 4010);
}

} // namespace
