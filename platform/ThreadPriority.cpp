/*
 * Moves the calling thread's niceness to a fixed level, reading the current value first so that
 * each function shifts it in one direction only.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rev::platform
{
namespace
{
    constexpr int backgroundNiceness = 10;
    constexpr int interactiveNiceness = -10;

    // On Linux a thread id given to setpriority changes that thread alone.
    id_t currentThread()
    {
        return static_cast<id_t> (::syscall (SYS_gettid));
    }
} // namespace

void lowerCurrentThreadPriority()
{
    const auto thread = currentThread();
    // -1 is also a valid niceness, so only errno, cleared beforehand, tells a failed read.
    errno = 0;
    const int current = ::getpriority (PRIO_PROCESS, thread);
    if (errno != 0 || current >= backgroundNiceness)
        return;
    ::setpriority (PRIO_PROCESS, thread, backgroundNiceness);
}

void raiseCurrentThreadPriority()
{
    const auto thread = currentThread();
    errno = 0;
    const int current = ::getpriority (PRIO_PROCESS, thread);
    // Lower niceness means higher priority: a thread already at -15 is left there.
    if (errno != 0 || current <= interactiveNiceness)
        return;
    ::setpriority (PRIO_PROCESS, thread, interactiveNiceness);
}

} // namespace rev::platform
