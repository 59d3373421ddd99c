#include "standalone/FrameSettingsFile.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/OpenCounter.h"
#include "tests/support/ScopedEnvironment.h"

#include <chrono>
#include <future>
#include <thread>

using rev::FrameSettingsFile;
using rev::PropertyFileStore;

namespace
{
struct FrameSettingsFixture : ::testing::Test
{
    testsupport::TemporaryFolder temp;
    juce::File userFile = juce::File (temp.path()).getChildFile ("config/Standalone.settings");
    juce::File sharedFile = juce::File (temp.path()).getChildFile ("system/Standalone.settings");
};
} // namespace

TEST_F (FrameSettingsFixture, AChangeReachesTheDiskThreeSecondsLater)
{
    FrameSettingsFile settings (userFile, sharedFile);
    const auto start = juce::Time::getMillisecondCounter();
    settings.setValue ("windowX", 5);
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_FALSE (userFile.exists());
    ASSERT_TRUE (frametest::pumpUntil ([this] { return userFile.exists(); }, 6000));
    // The framework's timer thread counts a new timer down from its own last tick, which may lie up
    // to its tick (100 ms) before the start, and further when that thread ran late on a busy machine.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, static_cast<juce::uint32> (FrameSettingsFile::saveDelayMs - 500));
    EXPECT_FALSE (settings.needsToBeSaved());
    EXPECT_EQ (PropertyFileStore::read (userFile)["windowX"], "5");
}

// Another copy holds the file's lock for long: a reload and a save only try it (one open of the
// lock file each, where a wait opens it again at every poll), the change stays unsaved in memory,
// and the save is tried again once the lock is free.
TEST_F (FrameSettingsFixture, ALockHeldElsewhereIsNotWaitedForAndTheSaveIsTriedAgain)
{
    userFile.getParentDirectory().createDirectory();
    const auto lockFile = userFile.getFullPathName().toStdString() + ".lock";
    auto elsewhere = std::make_unique<testsupport::LockInOtherProcess> (lockFile);
    ASSERT_TRUE (elsewhere->locked);
    testsupport::OpenCounter opens (lockFile);
    ASSERT_TRUE (opens.watching);
    FrameSettingsFile settings (userFile, sharedFile);
    settings.setValue ("windowX", 7);

    auto quitting = std::async (std::launch::async, [&] {
        settings.reload();
        return settings.save();
    });
    if (quitting.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
    {
        elsewhere.reset();
        quitting.wait();
        FAIL() << "the reload or the save waited for the other copy's lock";
    }
    EXPECT_FALSE (quitting.get());
    EXPECT_EQ (opens.take(), 2) << "the reload and the save each try the lock once";
    EXPECT_EQ (settings.getIntValue ("windowX"), 7);
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_FALSE (userFile.exists());

    elsewhere.reset();
    EXPECT_TRUE (frametest::pumpUntil ([this] { return userFile.exists(); }, 10000)) << "no save was tried again";
    EXPECT_EQ (PropertyFileStore::read (userFile)["windowX"], "7");
    EXPECT_FALSE (settings.needsToBeSaved());
}

// The last write, as the frame goes, has no later try to leave the change to: it waits for a lock
// another copy holds briefly.
TEST_F (FrameSettingsFixture, TheLastWriteWaitsForALockHeldBriefly)
{
    userFile.getParentDirectory().createDirectory();
    auto elsewhere = std::make_unique<testsupport::LockInOtherProcess> (userFile.getFullPathName().toStdString() + ".lock");
    ASSERT_TRUE (elsewhere->locked);
    std::future<void> release;
    {
        FrameSettingsFile settings (userFile, sharedFile);
        settings.setValue ("windowY", 9);
        EXPECT_FALSE (settings.save());
        release = std::async (std::launch::async, [&elsewhere] {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            elsewhere.reset();
        });
    }
    release.wait();
    EXPECT_EQ (PropertyFileStore::read (userFile)["windowY"], "9");
}

TEST_F (FrameSettingsFixture, AReloadKeepsUnsavedChangesAndTakesInTheOthers)
{
    FrameSettingsFile mine (userFile, sharedFile);
    FrameSettingsFile other (userFile, sharedFile);
    mine.setValue ("filterState", "mine");
    mine.setValue ("lastStateFile", "/a");
    ASSERT_TRUE (mine.save());

    other.reload();
    other.setValue ("windowX", 10);
    other.setValue ("lastStateFile", "/b");
    ASSERT_TRUE (other.save());

    mine.setValue ("filterState", "mine, later"); // not yet saved
    mine.reload();
    EXPECT_EQ (mine.getValue ("filterState"), "mine, later");
    EXPECT_EQ (mine.getValue ("windowX"), "10");
    EXPECT_EQ (mine.getValue ("lastStateFile"), "/b");
    EXPECT_TRUE (mine.needsToBeSaved());

    mine.removeValue ("windowX"); // a removal is a change of this copy too
    ASSERT_TRUE (mine.save());
    const auto onDisk = PropertyFileStore::read (userFile);
    EXPECT_EQ (onDisk["filterState"], "mine, later");
    EXPECT_EQ (onDisk["lastStateFile"], "/b");
    EXPECT_FALSE (onDisk.containsKey ("windowX"));
}

TEST_F (FrameSettingsFixture, MissingKeysComeFromTheSharedFileWhichIsNeverWritten)
{
    sharedFile.getParentDirectory().createDirectory();
    sharedFile.replaceWithText ("<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>");
    const auto sharedBefore = sharedFile.loadFileAsString();
    {
        FrameSettingsFile settings (userFile, sharedFile);
        EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));
        settings.setValue ("shouldMuteInput", true);
        EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput", false));
    } // saved when it goes
    EXPECT_EQ (sharedFile.loadFileAsString(), sharedBefore);
    EXPECT_EQ (PropertyFileStore::read (userFile)["shouldMuteInput"], "1");
}
