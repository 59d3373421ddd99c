#include "platform/LateWork.h"

#include "tests/support/RunningThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using namespace std::chrono_literals;

/** A gate late work waits at until the test opens it. */
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void pass()
    {
        std::unique_lock<std::mutex> held (mutex);
        changed.wait (held, [this] { return open; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> held (mutex);
            open = true;
        }
        changed.notify_all();
    }
};
} // namespace

// Work left to finish runs on a named thread of the layer's own, which is still there (joinable) for
// as long as the work runs; waiting gives up at its time-out while it does, and joins the thread once
// the work has returned, so that nothing of it is left when the wait says so.
TEST (LateWork, RunsOnAThreadOfItsOwnThatTheWaitJoinsOnceTheWorkHasReturned)
{
    const auto threadsBefore = testsupport::threadsNamed ("Sv late work");
    Gate gate;
    std::atomic<bool> ran { false };
    ASSERT_TRUE (rev::platform::finishLater ([&] { gate.pass(); ran = true; }));
    EXPECT_TRUE (testsupport::waitForThreadsNamed ("Sv late work", threadsBefore + 1));

    EXPECT_FALSE (rev::platform::waitForLateWork (50ms)) << "the work still waits at its gate";
    EXPECT_FALSE (ran);

    gate.release();
    EXPECT_TRUE (rev::platform::waitForLateWork (10s));
    EXPECT_TRUE (ran);
    EXPECT_EQ (testsupport::threadsNamed ("Sv late work"), threadsBefore) << "the thread was joined before the wait returned";
    EXPECT_EQ (rev::platform::leaveMain (3, 0ms), 3) << "with nothing left, main returns its status (the other case: SessionEndTest)";
}
