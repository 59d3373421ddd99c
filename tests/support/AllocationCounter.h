#pragma once

#include <cstddef>

namespace testsupport
{

/** Counts the calls of operator new, and the frees of non-null pointers through operator delete, that
    the calling thread makes while the object lives, to show that audio-path code neither allocates nor
    frees. Only in executables that link sonavel_test_allocation_counter, which replaces the global
    operator new and delete. Counters do not nest. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const noexcept { return counts.allocations; }
    std::size_t frees() const noexcept { return counts.frees; }

    struct Counts
    {
        std::size_t allocations = 0;
        std::size_t frees = 0;
    };

private:
    Counts counts;
};

} // namespace testsupport
