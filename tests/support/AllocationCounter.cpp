#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local testsupport::AllocationCounter::Counts* activeCounter = nullptr;
}

namespace testsupport
{

AllocationCounter::AllocationCounter()
{
    activeCounter = &counts;
}

AllocationCounter::~AllocationCounter()
{
    activeCounter = nullptr;
}

} // namespace testsupport

// The library's array, nothrow and sized forms all come here, and its array and sized deletes go to
// the plain operator delete below; malloc and free match.
void* operator new (std::size_t size)
{
    if (activeCounter != nullptr)
        ++activeCounter->allocations;
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    if (memory != nullptr && activeCounter != nullptr)
        ++activeCounter->frees;
    std::free (memory);
}
