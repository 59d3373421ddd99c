/*
 * Checks what stop does with a job that sleeps for 11 seconds without looking at its flag: it
 * gives up after about ten and leaves the thread to finish. A weak_ptr watches state that only the
 * job's function owns, which shows that the captures outlive the job object and are freed at the
 * end.
 */
#include "app/OwnedJob.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;

TEST (OwnedJobSlow, AJobThatIgnoresItsFlagIsLeftToFinishAfterTenSeconds)
{
    struct Shared
    {
        std::atomic<bool> done { false };
        std::string text = "still valid";
    };
    auto shared = std::make_shared<Shared>();
    std::weak_ptr<Shared> watch = shared;
    {
        auto captured = shared;
        shared.reset();
        rev::OwnedJob job ("Sonavel stubborn", [captured] (const std::atomic<bool>&) {
            std::this_thread::sleep_for (seconds (11));
            captured->text += " at the end";
            captured->done = true;
        });
        // From here only the function's own copy keeps Shared alive, so watch expires exactly when
        // the thread lets go of it.
        captured.reset();
        const auto start = steady_clock::now();
        job.stop();
        const auto waited = steady_clock::now() - start;
        EXPECT_GE (waited, milliseconds (9900));
        // Below the 11 seconds of the sleep, so stop must have returned while the function was
        // still running.
        EXPECT_LT (waited, milliseconds (10900));
        auto alive = watch.lock();
        ASSERT_NE (alive, nullptr); // the detached thread keeps its captures
        EXPECT_FALSE (alive->done);
    }
    // The detached thread completes on its own, then lets go of its captures.
    const auto deadline = steady_clock::now() + seconds (5);
    while (! watch.expired() && steady_clock::now() < deadline)
    {
        // text is read only once done is set: the function writes text first, and the atomic store
        // makes that write visible here.
        if (auto alive = watch.lock(); alive && alive->done)
        {
            EXPECT_EQ (alive->text, "still valid at the end");
        }
        std::this_thread::sleep_for (milliseconds (10));
    }
    EXPECT_TRUE (watch.expired());
}
