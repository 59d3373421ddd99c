/*
 * Wraps a POSIX mutex whose attributes are chosen once, in the constructor, while the other
 * methods pass straight through to the system.
 */
#include "telemetry/InheritingMutex.h"

namespace rev::telem
{

InheritingMutex::InheritingMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init (&mutex, &attributes) != 0)
    {
        // The failed call left no initialised mutex, so it can be initialised again. The recursive
        // type is still set in the attributes.
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_NONE);
        pthread_mutex_init (&mutex, &attributes);
    }
    pthread_mutexattr_destroy (&attributes);
}

InheritingMutex::~InheritingMutex()
{
    pthread_mutex_destroy (&mutex);
}

void InheritingMutex::lock() noexcept
{
    pthread_mutex_lock (&mutex);
}

bool InheritingMutex::try_lock() noexcept
{
    return pthread_mutex_trylock (&mutex) == 0;
}

void InheritingMutex::unlock() noexcept
{
    pthread_mutex_unlock (&mutex);
}

} // namespace rev::telem
