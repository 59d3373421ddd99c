#pragma once

#include <cstddef>

namespace testsupport
{

/** Counts the calls of operator new that the calling thread makes while the object lives, to show
    that audio-path code allocates nothing. Only in executables that link
    sonavel_test_allocation_counter, which replaces the global operator new. Counters do not nest. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const noexcept { return allocations; }

private:
    std::size_t allocations = 0;
};

} // namespace testsupport
