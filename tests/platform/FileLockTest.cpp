#include "platform/FileLock.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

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
