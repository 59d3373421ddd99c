#pragma once

#include <cstddef>

namespace testsupport
{

/** Counts the calls of operator new, and the frees of non-null pointers through operator delete, that
    the calling thread makes while the object lives, to show that audio-path code neither allocates nor
    frees; and its waits: every mutex it locks (pthread_mutex_lock, which std::mutex, the framework's
    critical sections and its events' signals go through) and every condition it signals, to show
    that audio-path code never waits for another thread. Trying a lock is not a wait. Only in
    executables that link sonavel_test_allocation_counter, which replaces the global operator new and
    delete and those thread calls. Counters do not nest. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const noexcept { return counts.allocations; }
    std::size_t frees() const noexcept { return counts.frees; }
    std::size_t waits() const noexcept { return counts.waits; }

    struct Counts
    {
        std::size_t allocations = 0;
        std::size_t frees = 0;
        std::size_t waits = 0;
    };

private:
    Counts counts;
};

} // namespace testsupport
