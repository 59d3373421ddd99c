#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t* activeCounter = nullptr;
}

namespace testsupport
{

AllocationCounter::AllocationCounter()
{
    activeCounter = &allocations;
}

AllocationCounter::~AllocationCounter()
{
    activeCounter = nullptr;
}

} // namespace testsupport

// The library's array, nothrow and sized forms all come here; its operator delete frees with free,
// which matches the malloc below.
void* operator new (std::size_t size)
{
    if (activeCounter != nullptr)
        ++*activeCounter;
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
