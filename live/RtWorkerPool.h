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
    A dispatch waits for its tasks, not for the workers: a worker the system has not scheduled (a busy
    machine) simply takes no task, and the dispatching thread runs the rest itself. Idle workers spin
    for up to 50 µs with pause instructions (the gaps inside a frame), then sleep on a condition
    variable (the wait for the next hop's audio). */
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
    void waitForTasks (int n);

    std::vector<std::thread> workers;
    /** The dispatch in one word, so that a claim can only succeed for the dispatch whose task and
        context it then reads: generation (high 32 bits), task count (16 bits), next index (16 bits). */
    std::atomic<std::uint64_t> claims { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<int> sleepers { 0 };
    std::atomic<bool> stopping { false };
    Task task = nullptr;
    void* taskContext = nullptr;
    std::uint64_t dispatches = 0;
    std::mutex sleepMutex;
    std::condition_variable wakeUp;
};

} // namespace rev
