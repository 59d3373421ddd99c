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
}

void lowerCurrentThreadPriority()
{
    // On Linux a thread id given to setpriority changes that thread alone.
    const auto thread = static_cast<id_t> (::syscall (SYS_gettid));
    errno = 0;
    const int current = ::getpriority (PRIO_PROCESS, thread);
    if (errno != 0 || current >= backgroundNiceness)
        return;
    ::setpriority (PRIO_PROCESS, thread, backgroundNiceness);
}

} // namespace rev::platform
