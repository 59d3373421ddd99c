#include "app/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>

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
    std::this_thread::sleep_for (milliseconds (200));
    const auto start = steady_clock::now();
    EXPECT_TRUE (rev::childproc::waitFor (child));
    EXPECT_LT (steady_clock::now() - start, milliseconds (50));
    rev::childproc::reapOrKill (child);
}
