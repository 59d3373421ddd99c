#include "app/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono;

TEST (ChildProcessSlow, WaitingForAChildThatKeepsRunningEndsAfterFiveSeconds)
{
    rev::childproc::Child child;
    ASSERT_TRUE (rev::childproc::spawn (child, { SONAVEL_CHILD_PROBE, "hang" }));
    const auto start = steady_clock::now();
    EXPECT_FALSE (rev::childproc::waitFor (child));
    const auto waited = steady_clock::now() - start;
    EXPECT_GE (waited, milliseconds (5000));
    EXPECT_LT (waited, milliseconds (5500));
    rev::childproc::reapOrKill (child);
}

TEST (ChildProcessSlow, WaitingForAChildThatEndedReturnsAtOnce)
{
    rev::childproc::Child child;
    ASSERT_TRUE (rev::childproc::spawn (child, { SONAVEL_CHILD_PROBE, "exit", "0" }));
    // Until the child has ended (looked at without collecting it): a busy machine may take a while
    // to run it, and what is measured is the wait for a child that is already gone.
    siginfo_t info {};
    for (int i = 0; i < 2000; ++i)
    {
        info.si_pid = 0;
        if (waitid (P_PID, static_cast<id_t> (child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            break;
        std::this_thread::sleep_for (milliseconds (5));
    }
    const auto start = steady_clock::now();
    EXPECT_TRUE (rev::childproc::waitFor (child));
    EXPECT_LT (steady_clock::now() - start, milliseconds (50));
    rev::childproc::reapOrKill (child);
}
