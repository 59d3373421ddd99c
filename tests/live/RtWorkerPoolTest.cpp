#include "live/RtWorkerPool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using rev::RtWorkerPool;

namespace
{
struct Counts
{
    std::vector<std::atomic<int>> runs;
    std::atomic<int> threadsSeen { 0 };

    explicit Counts (int n) : runs (static_cast<std::size_t> (n)) {}
};

void countRun (void* context, int index)
{
    static_cast<Counts*> (context)->runs[static_cast<std::size_t> (index)].fetch_add (1, std::memory_order_relaxed);
}
} // namespace

TEST (RtWorkerPool, ResizeKeepsOneThreadForTheCaller)
{
    RtWorkerPool pool;
    EXPECT_EQ (pool.workerCount(), 0);
    for (int count : { 3, 3, 1, 0, -2, 2 })
    {
        pool.resize (count);
        EXPECT_EQ (pool.workerCount(), count < 2 ? 0 : count - 1) << count;
    }
}

TEST (RtWorkerPool, RunsEveryIndexExactlyOnceAcrossDispatchesAndResizes)
{
    RtWorkerPool pool;
    std::mt19937 random (1234);
    Counts counts (200);

    for (int round = 0; round < 40; ++round)
    {
        pool.resize (1 + static_cast<int> (random() % 4));
        for (int dispatch = 0; dispatch < 100; ++dispatch)
        {
            const int n = static_cast<int> (random() % 200);
            for (auto& r : counts.runs)
                r.store (0, std::memory_order_relaxed);

            pool.parallelFor (n, countRun, &counts);

            for (int i = 0; i < 200; ++i)
                ASSERT_EQ (counts.runs[static_cast<std::size_t> (i)].load(), i < n ? 1 : 0)
                    << "round " << round << " dispatch " << dispatch << " index " << i;
        }
    }
}

TEST (RtWorkerPool, SleepingWorkersWakeForTheNextDispatch)
{
    RtWorkerPool pool;
    pool.resize (3);
    Counts counts (8);
    for (int i = 0; i < 3; ++i)
    {
        // Long enough for the workers to give up spinning and sleep on the condition variable.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        pool.parallelFor (8, countRun, &counts);
    }
    for (auto& r : counts.runs)
        EXPECT_EQ (r.load(), 3);
}

TEST (RtWorkerPool, WorkersShareTheTasks)
{
    RtWorkerPool pool;
    pool.resize (2);

    struct Seen
    {
        std::atomic<int> callerRuns { 0 }, otherRuns { 0 };
        std::thread::id caller = std::this_thread::get_id();
    } seen;

    // Each task waits a little so that a worker gets to claim some before the caller has run them all.
    const auto task = [] (void* context, int)
    {
        auto& s = *static_cast<Seen*> (context);
        (std::this_thread::get_id() == s.caller ? s.callerRuns : s.otherRuns).fetch_add (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };
    pool.parallelFor (64, task, &seen);

    EXPECT_EQ (seen.callerRuns.load() + seen.otherRuns.load(), 64);
    EXPECT_GT (seen.callerRuns.load(), 0);
    EXPECT_GT (seen.otherRuns.load(), 0);
}

TEST (RtWorkerPool, RunsMoreTasksThanOneDispatchCounts)
{
    RtWorkerPool pool;
    pool.resize (3);
    const int n = 70000;
    Counts counts (n);
    pool.parallelFor (n, countRun, &counts);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (counts.runs[static_cast<std::size_t> (i)].load(), 1) << "index " << i;
}

// On one processor the workers run late, between and inside the caller's dispatches: a worker that
// wakes after its dispatch has ended must neither run an index again nor one of the next dispatch
// with the old task.
TEST (RtWorkerPool, LateWorkersOnABusyProcessorRunNothingTwice)
{
    cpu_set_t saved;
    ASSERT_EQ (sched_getaffinity (0, sizeof (saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO (&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &saved))
        {
            CPU_SET (cpu, &one);
            break;
        }
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);

    {
        RtWorkerPool pool;
        pool.resize (4);   // started after the affinity was set: the workers share the one processor
        Counts first (64), second (64);
        std::mt19937 random (99);
        for (int dispatch = 0; dispatch < 2000; ++dispatch)
        {
            auto& counts = dispatch % 2 == 0 ? first : second;
            const int n = 1 + static_cast<int> (random() % 64);
            for (auto& r : counts.runs)
                r.store (0, std::memory_order_relaxed);

            pool.parallelFor (n, countRun, &counts);

            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (counts.runs[static_cast<std::size_t> (i)].load(), i < n ? 1 : 0) << "dispatch " << dispatch << " index " << i;
        }
    }
    sched_setaffinity (0, sizeof (saved), &saved);
}
