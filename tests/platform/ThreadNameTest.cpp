/*
 * Checks that a thread name is cut to the 15 bytes Linux keeps beside the terminating null, first
 * on the returned text, then on what the system reports for a running thread.
 */
#include "platform/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

TEST (ThreadName, ShortensToWhatLinuxHolds)
{
    struct Case { const char* full; const char* shortened; };
    // A name that fits stays whole: "Sonavel import" has 14 bytes. A longer one trades "Sonavel "
    // for "Sv " before its tail is cut, and "Sv x" plus five two-byte letters stops at 14, since a
    // sixth would end at 16.
    const Case cases[] = {
        { "Sonavel import", "Sonavel import" },
        { "Sonavel analysis", "Sv analysis" },
        { "Sonavel update check", "Sv update check" },
        { "Sonavel ARA stretch", "Sv ARA stretch" },
        { "Sonavel a very long job name", "Sv a very long " },
        { "worker thread number one", "worker thread n" },
        { "Sonavel \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9x", "Sv \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" }, // 15 bytes exactly
        { "Sonavel x\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "Sv x\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" }, // no half character
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.full);
        EXPECT_EQ (rev::platform::shortThreadName (c.full), c.shortened);
        EXPECT_LE (rev::platform::shortThreadName (c.full).size(), 15u);
    }
}

TEST (ThreadName, TheOperatingSystemSeesTheShortName)
{
    char seen[32] = {};
    std::thread ([&] {
        rev::platform::setCurrentThreadName ("Sonavel update check");
        ::pthread_getname_np (::pthread_self(), seen, sizeof seen);
    }).join();
    EXPECT_STREQ (seen, "Sv update check");
}
