#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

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

// The thread calls that wait, counted and passed on to the C library's own. The real functions are
// looked up on first use without a guarded static, whose guard would lock a mutex itself.
namespace
{
template <typename Function>
Function* realFunction (Function*& cached, const char* name) noexcept
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    return cached;
}

void countWait() noexcept
{
    if (activeCounter != nullptr)
        ++activeCounter->waits;
}

int (*realMutexLock) (pthread_mutex_t*) = nullptr;
int (*realCondSignal) (pthread_cond_t*) = nullptr;
int (*realCondBroadcast) (pthread_cond_t*) = nullptr;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    countWait();
    return realFunction (realMutexLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_cond_signal (pthread_cond_t* condition)
{
    countWait();
    return realFunction (realCondSignal, "pthread_cond_signal") (condition);
}

extern "C" int pthread_cond_broadcast (pthread_cond_t* condition)
{
    countWait();
    return realFunction (realCondBroadcast, "pthread_cond_broadcast") (condition);
}
