#include "live/RtWorkerPool.h"

#include "platform/ThreadPriority.h"

#include <immintrin.h>

#include <algorithm>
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
    // A task still running on another thread past this is most likely on a thread the system took the
    // processor from: the dispatching thread then yields instead of spinning against it.
    constexpr auto spinBeforeYield = std::chrono::microseconds (20);

    constexpr int maxTasks = 0xFFFF;

    std::uint32_t generationOf (std::uint64_t claims) { return static_cast<std::uint32_t> (claims >> 32); }
    int countOf (std::uint64_t claims) { return static_cast<int> ((claims >> 16) & 0xFFFFu); }
    int indexOf (std::uint64_t claims) { return static_cast<int> (claims & 0xFFFFu); }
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

    const auto current = generationOf (claims.load());
    workers.reserve (static_cast<size_t> (count - 1));
    for (int i = 0; i < count - 1; ++i)
        workers.emplace_back ([this, current] { workerLoop (current); });
}

void RtWorkerPool::runClaimedTasks()
{
    // A claim is a compare-and-swap on the whole word: it fails once the dispatch has moved on, so a
    // worker that wakes late never runs an index of a dispatch it did not see. A claimed task keeps its
    // dispatch from finishing, so the task and context read after the claim are that dispatch's.
    auto current = claims.load (std::memory_order_acquire);
    while (indexOf (current) < countOf (current))
    {
        if (! claims.compare_exchange_weak (current, current + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;
        task (taskContext, indexOf (current));
        finished.fetch_add (1, std::memory_order_release);
        current = claims.load (std::memory_order_acquire);
    }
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
            current = generationOf (claims.load (std::memory_order_acquire));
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
            wakeUp.wait (lock, [&] { return generationOf (claims.load()) != lastServed || stopping.load(); });
            sleepers.fetch_sub (1);
            continue;
        }

        if (stopping.load())
            return;

        runClaimedTasks();
        lastServed = current;
    }
}

void RtWorkerPool::waitForTasks (int n)
{
    const auto yieldAt = std::chrono::steady_clock::now() + spinBeforeYield;
    for (int spin = 1; finished.load (std::memory_order_acquire) != n; ++spin)
    {
        if (spin > pausesBetweenClockReads && std::chrono::steady_clock::now() >= yieldAt)
            std::this_thread::yield();
        else
            _mm_pause();
    }
}

void RtWorkerPool::parallelFor (int n, Task taskToRun, void* context)
{
    ++dispatches;
    if (n <= 0)
        return;
    if (n > maxTasks)
    {
        // The claim word counts 16 bits of tasks: more go out as several dispatches.
        struct Slice
        {
            Task task;
            void* context;
            int first;
        };
        for (int first = 0; first < n; first += maxTasks)
        {
            Slice slice { taskToRun, context, first };
            parallelFor (std::min (maxTasks, n - first),
                         [] (void* s, int index) { auto& sl = *static_cast<Slice*> (s); sl.task (sl.context, sl.first + index); },
                         &slice);
        }
        return;
    }

    task = taskToRun;
    taskContext = context;
    finished.store (0, std::memory_order_relaxed);

    // Sequentially consistent: pairs with the sleeper count a worker raises before it re-checks the
    // generation under the mutex, so a sleeping worker is always either seen here or never asleep.
    const auto generation = static_cast<std::uint64_t> (generationOf (claims.load()) + 1u);
    claims.store ((generation << 32) | (static_cast<std::uint64_t> (n) << 16));
    if (sleepers.load() > 0)
    {
        std::lock_guard<std::mutex> lock (sleepMutex);
        wakeUp.notify_all();
    }

    runClaimedTasks();
    waitForTasks (n);
}

} // namespace rev
