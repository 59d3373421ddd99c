/*
 * Checks that a priority change made inside a short-lived thread shows in that thread's niceness
 * and leaves the test's own thread as it was.
 */
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
int niceness()
{
    // Linux keeps niceness per thread, so the kernel's thread id is passed; the process id would
    // always read the main thread.
    return ::getpriority (PRIO_PROCESS, static_cast<id_t> (::syscall (SYS_gettid)));
}
} // namespace

TEST (ThreadPriority, LowersOnlyTheCallingThread)
{
    const int before = niceness();
    int lowered = before;
    std::thread ([&] {
        rev::platform::lowerCurrentThreadPriority();
        // Read inside the thread, because its niceness is gone once it ends.
        lowered = niceness();
    }).join();
    EXPECT_GE (lowered, 10);
    EXPECT_EQ (niceness(), before);
}

TEST (ThreadPriority, RaisesOnlyTheCallingThreadWhereAllowed)
{
    const int before = niceness();
    int raised = before;
    std::thread ([&] {
        rev::platform::raiseCurrentThreadPriority();
        raised = niceness();
    }).join();
    // Without the right to raise priorities the thread keeps what it had.
    if (geteuid() == 0)
        EXPECT_LE (raised, -10);
    else
        EXPECT_LE (raised, before);
    EXPECT_EQ (niceness(), before);
}
