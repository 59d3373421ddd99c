/*
 * Checks how lock files guard cache folders in use: which folder a path is owned through, when
 * that owner counts as in use, and what a remover may then do. The fixture points XDG_CACHE_HOME
 * into a temporary folder before it asks for the cache root, so the tests work on real files and
 * real locks. An owner takes locks with hold(), whose list replaces the one held before. isInUse()
 * and removeUnlessInUse() are checked against the lock file that ownerFolderOf() and lockFileOf()
 * lead to, with rival owners in other objects, threads and processes.
 */
#include "analysis/CacheFolderLocks.h"

#include "analysis/AnalysisCache.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace
{
using rev::CacheFolderLocks;

// The two forms of a session's track folder name: 32 lower-case hex digits, with or without "app-"
// in front. The ownership cases depend on this exact form.
const juce::String appTrack ("app-0123456789abcdef0123456789abcdef");
const juce::String pluginTrack ("00112233445566778899aabbccddeeff");

/** The default cache root inside a fresh temporary folder (XDG_CACHE_HOME), so that every lock the
    tests take lies inside a root Sonavel knows. */
struct CacheFolderLocksTest : ::testing::Test
{
    CacheFolderLocksTest()
    {
        // Has to come before root() is asked: the root follows this variable, and asked earlier it
        // would lie outside the temporary folder.
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        root = rev::AnalysisCache::root();
    }

    // Makes the folder with its missing parents, so "Tracks/x/y" needs no preparation. A failure
    // is recorded, but the folder is returned all the same.
    juce::File made (const juce::String& relative) const
    {
        const auto folder = root.getChildFile (relative);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        return folder;
    }

    // Members are destroyed in reverse order, so the environment object goes before the folder
    // that its variable points into.
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    juce::File root;
};

// Works on path spelling alone: the test creates none of these folders. A path below
// Tracks/<session name> is owned through that session folder, so "/c/Cache/Tracks/app-.../Song
// 1a2b3c4d" gives "/c/Cache/Tracks/app-...". "/c/Cache/Tracks/Album/Take" gives itself, because
// "Album" is no session name.
TEST_F (CacheFolderLocksTest, AFolderInsideASessionsTrackFolderIsOwnedThroughItAnyOtherItself)
{
    struct Case
    {
        const char* name;
        juce::String folder;
        juce::String owner;
    };
    const juce::String r ("/c/Cache");
    const Case cases[] = {
        { "a source directly in the root", r + "/Song 1a2b3c4d", r + "/Song 1a2b3c4d" },
        { "a desktop copy's track folder", r + "/Tracks/" + appTrack, r + "/Tracks/" + appTrack },
        { "a song in it", r + "/Tracks/" + appTrack + "/Song 1a2b3c4d", r + "/Tracks/" + appTrack },
        { "a take in a plug-in's track folder", r + "/Tracks/" + pluginTrack + "/Take 01234567", r + "/Tracks/" + pluginTrack },
        { "a folder of another name in Tracks", r + "/Tracks/Album/Take", r + "/Tracks/Album/Take" },
        { "Tracks in other letters", r + "/tracks/" + pluginTrack + "/Take", r + "/tracks/" + pluginTrack + "/Take" },
        { "a root that lies in a folder named Tracks", "/home/u/Tracks/Cache/Song", "/home/u/Tracks/Cache/Song" },
        { "upper-case digits are no session's", r + "/Tracks/APP-0123456789ABCDEF0123456789ABCDEF/Song",
          r + "/Tracks/APP-0123456789ABCDEF0123456789ABCDEF/Song" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto owner = CacheFolderLocks::ownerFolderOf (juce::File (c.folder));
        EXPECT_EQ (owner.getFullPathName(), c.owner);
        // The lock file lies beside its owner, not in it, so deleting the folder's contents does
        // not take the lock along. "Song 1a2b3c4d" gets "sonavel-Song 1a2b3c4d.lock".
        const auto lockFile = CacheFolderLocks::lockFileOf (owner);
        EXPECT_EQ (lockFile.getParentDirectory(), owner.getParentDirectory());
        EXPECT_EQ (lockFile.getFileName(), "sonavel-" + owner.getFileName() + ".lock");
        EXPECT_TRUE (CacheFolderLocks::isLockFileName (lockFile.getFileName()));
        // The name has to lead back to the owner, so that a lock file found in a listing can be
        // matched with its folder.
        EXPECT_EQ (CacheFolderLocks::ownerNameOf (lockFile.getFileName()), owner.getFileName());
    }
}

// Every kind of owner a folder can have, and what the rule and a remover make of it: they agree.
TEST_F (CacheFolderLocksTest, TheRuleAndTheRemoverAgreeForEveryKindOfOwner)
{
    struct Case
    {
        const char* name;
        // Makes the owner (the returned object keeps it alive) of the lock file given.
        std::function<std::shared_ptr<void> (const juce::File& item, const juce::File& lockFile)> own;
        // What isInUse() must answer; the remover must return the opposite.
        bool inUse;
    };
    // Builds the maker for an owner in another process, with a shared lock or an exclusive one.
    // The shared_ptr<void> still runs the real type's destructor, so dropping it ends that owner.
    const auto otherProcess = [] (bool shared) {
        return [shared] (const juce::File&, const juce::File& lockFile) -> std::shared_ptr<void> {
            auto owner = std::make_shared<testsupport::LockInOtherProcess> (lockFile.getFullPathName().toStdString(), shared);
            EXPECT_TRUE (owner->locked);
            return owner;
        };
    };
    const Case cases[] = {
        { "no lock file", [] (const juce::File&, const juce::File&) { return std::shared_ptr<void>(); }, false },
        { "a lock file nobody holds", [] (const juce::File&, const juce::File& lockFile) {
              EXPECT_TRUE (lockFile.create().wasOk());
              return std::shared_ptr<void>();
          }, false },
        { "an owner in another process", otherProcess (true), true },
        { "an owner of an older copy, holding it alone", otherProcess (false), true },
        { "an owner in this process", [] (const juce::File& item, const juce::File&) -> std::shared_ptr<void> {
              auto owner = std::make_shared<CacheFolderLocks>();
              owner->hold ({ item.getFullPathName() });
              return owner;
          }, true },
        { "a lock file that cannot be tried", [] (const juce::File&, const juce::File& lockFile) {
              // A named pipe stands where a regular file is expected. The lock cannot be judged,
              // and the expected answer is then "in use", so the folder is kept.
              EXPECT_EQ (::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0644), 0);
              return std::shared_ptr<void>();
          }, true },
    };
    // Each case runs on a folder that is its own owner and on a take owned through its track
    // folder, whose lock file lies in Tracks rather than beside the take.
    for (const auto& c : cases)
        for (const auto* place : { "Song 1a2b3c4d", "Tracks/00112233445566778899aabbccddeeff/Take 01234567" })
        {
            SCOPED_TRACE (juce::String (c.name) + " / " + place);
            const auto item = made (place);
            const auto lockFile = CacheFolderLocks::lockFileOf (CacheFolderLocks::ownerFolderOf (item));
            {
                // Lives only in this inner block, so the owner has let go before the clean-up
                // below.
                const auto owner = c.own (item, lockFile);
                EXPECT_EQ (CacheFolderLocks::isInUse (item), c.inUse);
                bool removed = false;
                // The callback does the deleting. Comparing both the returned value and "removed"
                // shows that a refusal never ran it, and that a success ran it and the deletion
                // worked.
                EXPECT_EQ (CacheFolderLocks::removeUnlessInUse (item, rev::AnalysisCache::knownRoots(), [&] { removed = item.deleteRecursively(); }), ! c.inUse);
                EXPECT_EQ (removed, ! c.inUse);
                EXPECT_EQ (item.isDirectory(), c.inUse);
                if (! c.inUse)
                    EXPECT_FALSE (lockFile.exists()) << "the remover takes the lock file with the folder";
            }
            // A folder in use is still there, and so is its lock file or pipe. The next case uses
            // the same two places and has to start without them.
            item.deleteRecursively();
            lockFile.deleteFile();
        }
}

TEST_F (CacheFolderLocksTest, AnOwnerTakesTheNewLockFirstAndLetsGoOfTheOldAfterItsLastWord)
{
    const auto before = made ("Tracks/" + appTrack);
    // Only the path is named here; the test never creates this folder, yet it can be held.
    const auto after = root.getChildFile ("Tracks/" + pluginTrack);
    CacheFolderLocks owner;
    // Asks for a song but ends up owning the track folder around it, as ownerFolders() shows
    // below.
    owner.hold ({ before.getChildFile ("Song 1a2b3c4d").getFullPathName() });
    EXPECT_TRUE (CacheFolderLocks::isInUse (before));
    EXPECT_EQ (owner.ownerFolders(), juce::Array<juce::File> { before });

    int released = 0;
    // The new list replaces the old one. The empty string and the relative path are passed over
    // without an error, which leaves one folder. The callback runs once for the folder let go,
    // after the new lock is taken and before the old one is released, so there is no moment in
    // which the owner holds neither.
    owner.hold ({ after.getFullPathName(), "", "not/absolute" }, [&] (const juce::File& letGo, const rev::platform::OwnFolder& holder) {
        ++released;
        EXPECT_EQ (letGo, before);
        EXPECT_TRUE (holder.entry (before.getFileName().toStdString())) << "the folder that holds it comes opened";
        EXPECT_TRUE (CacheFolderLocks::isInUse (after)) << "the new one is held first";
        EXPECT_TRUE (CacheFolderLocks::isInUse (before)) << "the old one is still held while the owner has its last word";
    });
    EXPECT_EQ (released, 1);
    EXPECT_FALSE (CacheFolderLocks::isInUse (before));
    EXPECT_FALSE (CacheFolderLocks::lockFileOf (before).exists()) << "a lock file nobody holds goes";
    EXPECT_TRUE (CacheFolderLocks::isInUse (after));
    EXPECT_EQ (owner.ownerFolders(), juce::Array<juce::File> { after });
}

TEST_F (CacheFolderLocksTest, OwnersShareAFolderAndItStaysInUseWhileAnyOfThemHoldsIt)
{
    const auto item = made ("Clip 1a2b3c4d");
    const auto lockFile = CacheFolderLocks::lockFileOf (item);
    auto first = std::make_unique<CacheFolderLocks>();
    auto second = std::make_unique<CacheFolderLocks>();
    first->hold ({ item.getFullPathName() });
    second->hold ({ item.getFullPathName() });
    // A third holder, outside this process. Its shared lock has to succeed beside the two held
    // here.
    testsupport::LockInOtherProcess elsewhere (lockFile.getFullPathName().toStdString(), true);
    ASSERT_TRUE (elsewhere.locked) << "a copy in another process shares it too";

    first.reset();
    second.reset();
    // Neither release may delete the lock file while the other process holds it. Otherwise a later
    // owner would create a new file of the same name, and the two would lock different files
    // without noticing each other.
    EXPECT_TRUE (CacheFolderLocks::isInUse (item));
    EXPECT_TRUE (lockFile.existsAsFile());
}

// A remover (in this process or another) holds a folder's lock while the owner takes it: the owner
// does not wait on its thread, and once the remover has finished, however long it took, the owner
// holds a lock file that is there. Letting go meanwhile leaves nothing behind.
TEST_F (CacheFolderLocksTest, AnOwnerDoesNotWaitForARemoverAndHoldsTheFolderOnceItIsDone)
{
    const auto item = made ("Tracks/" + pluginTrack);
    const auto lockFile = CacheFolderLocks::lockFileOf (item);
    const auto take = item.getChildFile ("Take 01234567").getFullPathName();
    struct Case
    {
        const char* name;
        int removerMs;   // how long the remover works
        bool letGoEarly; // the owner lets go of the folder before the remover finishes
    };
    // 2500 ms is well above the 1000 ms allowed for hold() below, so an owner that waited would
    // fail. The 300 ms case is about letting go while the remover is still at work.
    const Case cases[] = {
        { "a remover that works for long", 2500, false },
        { "an owner that lets go first", 300, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The remover deletes the folder in each round, so it is made anew.
        ASSERT_TRUE (item.createDirectory().wasOk());
        std::atomic<bool> entered { false };
        std::thread remover ([&] {
            CacheFolderLocks::removeUnlessInUse (item, rev::AnalysisCache::knownRoots(), [&] {
                // Set from inside the callback, when the remover already has the lock. The loop
                // below waits for it, so hold() is sure to meet a lock that is taken.
                entered = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (c.removerMs));
                item.deleteRecursively();
            });
        });
        while (! entered.load())
            std::this_thread::yield();

        CacheFolderLocks owner;
        const auto start = std::chrono::steady_clock::now();
        owner.hold ({ take });
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (heldMs, 1000) << "the owner waited for the remover";
        if (c.letGoEarly)
            owner.hold ({});
        // Joined before the checks, as the thread uses this round's variables by reference and has
        // to have deleted the folder by now.
        remover.join();

        EXPECT_FALSE (item.exists()) << "the remover finished its folder";
        if (c.letGoEarly)
        {
            // The request made during the removal was withdrawn and must not be fulfilled
            // afterwards.
            EXPECT_FALSE (CacheFolderLocks::isInUse (item));
            continue;
        }
        // The owner gets its lock some time after the remover is done, so the state is polled
        // every 10 ms for up to 5 seconds instead of being checked once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! CacheFolderLocks::isInUse (item) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_TRUE (CacheFolderLocks::isInUse (item)) << "the owner stopped guarding the folder";
        // The remover takes the lock file away with the folder. A lock on that deleted file would
        // guard nothing, so the owner has to hold one that exists under the name.
        EXPECT_TRUE (lockFile.existsAsFile()) << "the owner's lock is not on a removed name";
        owner.hold ({});
        EXPECT_FALSE (CacheFolderLocks::isInUse (item));
        EXPECT_FALSE (lockFile.exists());
    }
}

TEST_F (CacheFolderLocksTest, NoLockFileIsMadeBesideAFolderOutsideEveryRoot)
{
    // Inside the temporary folder, but beside the cache root instead of below it.
    const juce::File elsewhere (juce::String (temporary.path()) + "/Documents/Song 1a2b3c4d");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    CacheFolderLocks owner;
    owner.hold ({ elsewhere.getFullPathName() });
    EXPECT_FALSE (CacheFolderLocks::lockFileOf (elsewhere).exists());
    // The one child is the song folder itself. Counting also catches a file left under some other
    // name than the expected one.
    EXPECT_EQ (elsewhere.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

} // namespace
