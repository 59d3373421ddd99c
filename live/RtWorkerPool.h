#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace rev
{

/** The small pool of threads that share each frame of the Live network with the de-reverb thread.

    Threading: one thread dispatches at a time (the thread that runs the frame); `resize` and the
    destructor run on that same thread, never during a dispatch. A dispatch allocates nothing and
    returns only when every task has run, so tasks may use the caller's stack through their context.
    Idle workers spin for up to 50 µs with pause instructions (the gaps inside a frame), then sleep on a
    condition variable (the wait for the next hop's audio). */
class RtWorkerPool
{
public:
    using Task = void (*) (void* context, int index);

    RtWorkerPool() = default;
    ~RtWorkerPool();

    RtWorkerPool (const RtWorkerPool&) = delete;
    RtWorkerPool& operator= (const RtWorkerPool&) = delete;

    /** Ends every worker, then starts count − 1 new ones (none when count < 2), even when the count
        is unchanged. A failed thread start throws the standard system error; the workers started
        before it stay and keep working. */
    void resize (int count);

    /** Workers besides the dispatching thread. */
    int workerCount() const { return static_cast<int> (workers.size()); }

    /** Runs task(context, i) for every i in 0..n−1 on the workers and the calling thread, each index
        exactly once, and returns when all are done. Tasks of one dispatch must write disjoint data.
        Callers decide themselves whether the work is worth splitting. */
    void parallelFor (int n, Task taskToRun, void* context);

    /** Calls of `parallelFor` since the pool was made; read on the dispatching thread. */
    std::uint64_t dispatchCount() const { return dispatches; }

private:
    void stopWorkers();
    void workerLoop (std::uint32_t lastServed);
    void runClaimedTasks();

    std::vector<std::thread> workers;
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<int> nextTask { 0 };
    std::atomic<int> pending { 0 };
    std::atomic<int> sleepers { 0 };
    std::atomic<bool> stopping { false };
    int taskCount = 0;
    Task task = nullptr;
    void* taskContext = nullptr;
    std::uint64_t dispatches = 0;
    std::mutex sleepMutex;
    std::condition_variable wakeUp;
};

} // namespace rev
