#include "platform/FileLock.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/stat.h>

TEST (FileLock, ASecondLockWaitsForTheFirst)
{
    testsupport::TemporaryFolder temp;
    const auto path = std::filesystem::path (temp.path()) / "shared.lock";
    std::atomic<bool> secondHeld { false };
    std::thread second;
    {
        rev::platform::FileLock first (path);
        ASSERT_TRUE (first.isLocked());
        second = std::thread ([&] {
            rev::platform::FileLock lock (path);
            secondHeld = lock.isLocked();
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (secondHeld.load());
    }
    second.join();
    EXPECT_TRUE (secondHeld.load());
}

TEST (FileLock, AnUnopenableLockFileLocksNothing)
{
    rev::platform::FileLock lock ("/nonexistent-folder/x.lock");
    EXPECT_FALSE (lock.isLocked());
}

// A lock file stands in a folder that others can write to: under its name a link (whose target a
// create would make elsewhere) or a FIFO locks nothing, and nothing is created through the link.
TEST (FileLock, OnlyARegularFileOfItsOwnIsLocked)
{
    testsupport::TemporaryFolder temp;
    const auto folder = std::filesystem::path (temp.path());
    const auto elsewhere = folder / "elsewhere";
    struct Case { const char* name; std::function<void (const std::filesystem::path&)> plant; bool locked; };
    const Case cases[] = {
        { "nothing yet", [] (const std::filesystem::path&) {}, true },
        { "a link to a missing file", [&] (const std::filesystem::path& at) { std::filesystem::create_symlink (elsewhere, at); }, false },
        { "a FIFO", [] (const std::filesystem::path& at) { ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / (std::string (c.name) + ".lock");
        c.plant (path);
        const rev::platform::FileLock lock (path);
        EXPECT_EQ (lock.isLocked(), c.locked);
        EXPECT_FALSE (std::filesystem::exists (elsewhere));
    }
}

TEST (FileLock, ATryingLockGivesUpWhileAnotherHoldsIt)
{
    testsupport::TemporaryFolder temp;
    const auto path = std::filesystem::path (temp.path()) / "tuning.lock";
    {
        rev::platform::FileLock first (path);
        rev::platform::FileLock trying (path, rev::platform::FileLock::Wait::no);
        EXPECT_FALSE (trying.isLocked());
        EXPECT_TRUE (trying.isHeldElsewhere());
    }
    rev::platform::FileLock trying (path, rev::platform::FileLock::Wait::no);
    EXPECT_TRUE (trying.isLocked());
    EXPECT_FALSE (trying.isHeldElsewhere());
}

// An owner holding a shared lock makes it exclusive only while no other owner holds the file; when it
// cannot, it still holds its shared lock (no remover gets the file alone), and back to shared it lets
// other owners in again.
TEST (FileLock, ASharedLockBecomesExclusiveOnlyWhileNoOtherOwnerHoldsIt)
{
    using rev::platform::FileLock;
    testsupport::TemporaryFolder temp;
    const auto path = std::filesystem::path (temp.path()) / "owner.lock";
    FileLock owner (path, FileLock::Wait::no, FileLock::Mode::shared);
    ASSERT_TRUE (owner.isLocked());
    {
        const FileLock other (path, FileLock::Wait::no, FileLock::Mode::shared);
        ASSERT_TRUE (other.isLocked());
        EXPECT_FALSE (owner.tryExclusive());
        EXPECT_TRUE (owner.isLocked());
        EXPECT_FALSE (owner.removeName()) << "a shared lock removes no name";
        EXPECT_FALSE (FileLock (path, FileLock::Wait::no).isLocked()) << "a remover still finds it owned";
    }
    EXPECT_TRUE (owner.tryExclusive());
    EXPECT_FALSE (FileLock (path, FileLock::Wait::no, FileLock::Mode::shared).isLocked());
    owner.backToShared();
    EXPECT_TRUE (owner.isLocked());
    EXPECT_TRUE (FileLock (path, FileLock::Wait::no, FileLock::Mode::shared).isLocked());
    EXPECT_FALSE (FileLock (path, FileLock::Wait::no).isLocked());
}

namespace
{
using rev::platform::FileLock;

/** Whether a process of its own can take the lock file `path` alone now (it lets go at once). */
bool takenAloneElsewhere (const std::filesystem::path& path)
{
    return testsupport::runBoundedChild (64u << 20, [&] { return FileLock (path, FileLock::Wait::no).isLocked(); }, 30) == 0;
}

/** Another owner, in a process of its own, while this one tries to have the file alone. */
struct OtherOwnerCase
{
    const char* name;
    int switchAloneMs; // LockInOtherProcess: -1 holds the file shared all along
    std::chrono::milliseconds trying;
    std::chrono::milliseconds pause; // between tries: none where the tries must meet the other's
};
} // namespace

// An owner that tries to have its file alone while another owner holds it too keeps its own lock
// through every try, however long the other holds on (past two seconds too) and also when the other
// tries at the same moment and gets the file alone for a while: once the other has gone, no other
// process can take the file alone while this owner lives, and the owner still switches.
TEST (FileLock, AnOwnerKeepsItsLockThroughEverySwitch)
{
    const OtherOwnerCase cases[] = {
        { "another owner holds the file all along", -1, std::chrono::milliseconds (2500), std::chrono::milliseconds (10) },
        { "another owner switches at the same time and keeps the file alone for a while", 2500,
          std::chrono::milliseconds (1000), std::chrono::milliseconds (0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::TemporaryFolder temp;
        const auto path = std::filesystem::path (temp.path()) / "owner.lock";
        FileLock owner (path, FileLock::Wait::no, FileLock::Mode::shared);
        ASSERT_TRUE (owner.isLocked());
        {
            const testsupport::LockInOtherProcess other (path.string(), true, c.switchAloneMs);
            ASSERT_TRUE (other.locked);
            int alone = 0;
            for (const auto end = std::chrono::steady_clock::now() + c.trying; std::chrono::steady_clock::now() < end;)
            {
                if (owner.tryExclusive())
                {
                    ++alone;
                    owner.backToShared();
                }
                std::this_thread::sleep_for (c.pause);
            }
            EXPECT_EQ (alone, 0) << "the other owner held the file throughout";
        }
        EXPECT_TRUE (owner.isLocked());
        EXPECT_FALSE (takenAloneElsewhere (path)) << "the owner's lock was lost";
        EXPECT_TRUE (owner.tryExclusive());
        owner.backToShared();
        EXPECT_FALSE (takenAloneElsewhere (path));
    }
}
