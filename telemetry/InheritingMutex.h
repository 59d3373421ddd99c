#pragma once

#include <pthread.h>

namespace rev::telem
{

/** A recursive mutex with priority inheritance: a real-time thread that waits for it lends its
    priority to the holder, so a lower-priority holder cannot keep it waiting behind other work. Meets
    the standard Lockable requirements (use it with std::lock_guard or std::unique_lock). Where the
    system refuses the inheritance protocol it stays a plain recursive mutex. */
class InheritingMutex
{
public:
    InheritingMutex();
    ~InheritingMutex();

    InheritingMutex (const InheritingMutex&) = delete;
    InheritingMutex& operator= (const InheritingMutex&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t mutex;
};

} // namespace rev::telem
