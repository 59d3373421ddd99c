#include "live/RtWorkerPool.h"

#include "platform/ThreadPriority.h"

#include <immintrin.h>

#include <chrono>

namespace rev
{
namespace
{
    // Long enough to bridge the gaps between the dispatches of one frame, short against the idle time
    // between frames: a count of pause instructions would last ten times longer on some processors than
    // on others.
    constexpr auto spinBeforeSleep = std::chrono::microseconds (50);
    constexpr int pausesBetweenClockReads = 64;
}

RtWorkerPool::~RtWorkerPool()
{
    stopWorkers();
}

void RtWorkerPool::stopWorkers()
{
    if (workers.empty())
        return;

    {
        // Set under the mutex so that a worker about to sleep either sees it or is woken.
        std::lock_guard<std::mutex> lock (sleepMutex);
        stopping.store (true);
    }
    wakeUp.notify_all();

    for (auto& worker : workers)
        worker.join();
    workers.clear();
}

void RtWorkerPool::resize (int count)
{
    stopWorkers();
    stopping.store (false);

    if (count < 2)
        return;

    const auto current = generation.load();
    workers.reserve (static_cast<size_t> (count - 1));
    for (int i = 0; i < count - 1; ++i)
        workers.emplace_back ([this, current] { workerLoop (current); });
}

void RtWorkerPool::runClaimedTasks()
{
    for (int i = nextTask.fetch_add (1); i < taskCount; i = nextTask.fetch_add (1))
        task (taskContext, i);
}

void RtWorkerPool::workerLoop (std::uint32_t lastServed)
{
    platform::raiseCurrentThreadPriority();

    for (;;)
    {
        auto current = lastServed;
        const auto sleepAt = std::chrono::steady_clock::now() + spinBeforeSleep;
        for (int spin = 1; current == lastServed; ++spin)
        {
            current = generation.load (std::memory_order_acquire);
            if (current != lastServed)
                break;
            if (stopping.load())
                return;
            _mm_pause();
            if (spin % pausesBetweenClockReads == 0 && std::chrono::steady_clock::now() >= sleepAt)
                break;
        }

        if (current == lastServed)
        {
            std::unique_lock<std::mutex> lock (sleepMutex);
            sleepers.fetch_add (1);
            wakeUp.wait (lock, [&] { return generation.load() != lastServed || stopping.load(); });
            sleepers.fetch_sub (1);
            continue;
        }

        if (stopping.load())
            return;

        runClaimedTasks();
        lastServed = current;
        pending.fetch_sub (1, std::memory_order_acq_rel);
    }
}

void RtWorkerPool::parallelFor (int n, Task taskToRun, void* context)
{
    ++dispatches;
    task = taskToRun;
    taskContext = context;
    taskCount = n;
    nextTask.store (0, std::memory_order_relaxed);
    pending.store (static_cast<int> (workers.size()), std::memory_order_relaxed);

    // Sequentially consistent: pairs with the sleeper count a worker raises before it re-checks the
    // generation under the mutex, so a sleeping worker is always either seen here or never asleep.
    generation.fetch_add (1);
    if (sleepers.load() > 0)
    {
        std::lock_guard<std::mutex> lock (sleepMutex);
        wakeUp.notify_all();
    }

    runClaimedTasks();

    while (pending.load (std::memory_order_acquire) != 0)
        _mm_pause();
}

} // namespace rev
