/*
 * Takes OwnedJob through its life: start, thread name, cancel flag, stop with and without a
 * time-out, destruction from either thread and a start that fails. Most state shared with a job's
 * function is captured by shared_ptr, which also lets a test see when the thread has dropped its
 * captures. Where a thread ends by itself, the tests poll up to a bound instead of trusting one
 * fixed sleep.
 */
#include "app/DiagnosticLog.h"
#include "app/OwnedJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <pthread.h>

using namespace std::chrono;
using rev::OwnedJob;

TEST (OwnedJob, AFinishedJobIsJoinedWithoutWaiting)
{
    // Declared before the job, so it is destroyed after it: the function holds a reference to it.
    std::atomic<bool> ran { false };
    OwnedJob job ("Sonavel test", [&ran] (const std::atomic<bool>&) { ran = true; });
    // Lets the function finish first, so that the time measured is that of the join alone.
    std::this_thread::sleep_for (milliseconds (20));
    const auto start = steady_clock::now();
    job.stop();
    EXPECT_LT (steady_clock::now() - start, milliseconds (100));
    EXPECT_TRUE (ran);
    job.stop(); // a second stop only finds nothing to join
}

TEST (OwnedJob, AJobThatPollsItsFlagStopsPromptly)
{
    auto sawCancel = std::make_shared<std::atomic<bool>> (false);
    auto job = std::make_unique<OwnedJob> ("Sonavel cache size", [sawCancel] (const std::atomic<bool>& cancel) {
        while (! cancel)
            std::this_thread::sleep_for (milliseconds (2));
        *sawCancel = true;
    });
    std::this_thread::sleep_for (milliseconds (20));
    const auto start = steady_clock::now();
    // No stop call here: destroying the job must itself raise the flag and wait for the thread.
    job.reset();
    EXPECT_LT (steady_clock::now() - start, milliseconds (500));
    EXPECT_TRUE (*sawCancel);
    EXPECT_EQ (sawCancel.use_count(), 1); // the thread let go of its captures
}

TEST (OwnedJob, TheThreadCarriesTheJobsName)
{
    struct Case { const char* name; const char* osName; };
    // Linux allows a thread name 15 characters. "Sonavel import" has 14 and fits; "Sonavel ARA
    // stretch" has 19, so the thread carries a form of 14 while getName still gives the full name.
    const Case cases[] = { { "Sonavel import", "Sonavel import" }, { "Sonavel ARA stretch", "Sv ARA stretch" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto seen = std::make_shared<std::string>();
        OwnedJob job (c.name, [seen] (const std::atomic<bool>&) {
            char name[32] = {};
            ::pthread_getname_np (::pthread_self(), name, sizeof name);
            *seen = name;
        });
        EXPECT_EQ (job.getName(), c.name);
        job.stop();
        EXPECT_EQ (*seen, c.osName);
    }
}

TEST (OwnedJob, AnEmptyFunctionFinishesAtOnce)
{
    // The {} holds nothing to call, so the job must start and end without calling it.
    OwnedJob job ("Sonavel test", {});
    job.stop();
}

TEST (OwnedJob, AJobPastItsOwnStopTimeOutIsLeftRunningAndLogged)
{
    auto release = std::make_shared<std::atomic<bool>> (false);
    OwnedJob job ("Sonavel stubborn", [release] (const std::atomic<bool>&) {
        // Waits for release and ignores the cancel flag, so stop has to run into the 50 ms limit
        // passed below.
        while (! release->load())
            std::this_thread::sleep_for (milliseconds (2));
    }, 50);
    // The log may already hold lines from earlier tests, so only its growth is checked.
    const auto linesBefore = rev::diag::keptLineCount.load();
    EXPECT_FALSE (job.stop());
    EXPECT_TRUE (job.isRunning());
    EXPECT_GT (rev::diag::keptLineCount.load(), linesBefore);
    {
        const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
        EXPECT_EQ (rev::diag::logMemory().keptLines.back().code, OwnedJob::leftRunningRecord);
    }
    release->store (true);
    // At most 500 waits of 10 ms, about 5 seconds, so a job that never ends fails the test instead
    // of hanging it.
    for (int i = 0; i < 500 && job.isRunning(); ++i)
        std::this_thread::sleep_for (milliseconds (10));
    EXPECT_FALSE (job.isRunning());
    EXPECT_TRUE (job.stop()) << "once the function has returned";
}

TEST (OwnedJob, AJobWhoseFunctionLetsGoOfItsLastOwnerEndsCleanly)
{
    // The function holds its owner, which holds the job: the job is destroyed on its own thread.
    struct Owner
    {
        std::unique_ptr<OwnedJob> job;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    // The owner holds the job, whose function holds the owner through holder: a cycle that only
    // the reset inside the function breaks. The extra level of pointer lets that one reset empty
    // the test's holder as well, as both share the inner pointer.
    auto holder = std::make_shared<std::shared_ptr<Owner>> (owner);
    owner->job = std::make_unique<OwnedJob> ("Sonavel owner", [holder] (const std::atomic<bool>&) {
        // Gives the test time to drop its own owner first, so that the reset below releases the
        // last one.
        std::this_thread::sleep_for (milliseconds (20));
        holder->reset();
    });
    owner.reset();
    for (int i = 0; i < 500 && ! watch.expired(); ++i)
        std::this_thread::sleep_for (milliseconds (10));
    EXPECT_TRUE (watch.expired());
}

TEST (OwnedJob, AStartThatTheSystemRefusesThrowsAndRunsNothing)
{
    std::atomic<bool> ran { false };
    // Covers one start only: the job below throws, and the one after it runs as usual.
    OwnedJob::failNextStartForTesting();
    EXPECT_THROW (OwnedJob ("Sonavel test", [&ran] (const std::atomic<bool>&) { ran = true; }), std::system_error);
    OwnedJob next ("Sonavel test", [&ran] (const std::atomic<bool>&) { ran = true; });
    EXPECT_TRUE (next.stop());
    EXPECT_TRUE (ran) << "only the next start fails";
}
