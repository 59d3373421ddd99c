#include "app/OwnedJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>

using namespace std::chrono;
using rev::OwnedJob;

TEST (OwnedJob, AFinishedJobIsJoinedWithoutWaiting)
{
    std::atomic<bool> ran { false };
    OwnedJob job ("Sonavel test", [&ran] (const std::atomic<bool>&) { ran = true; });
    std::this_thread::sleep_for (milliseconds (20));
    const auto start = steady_clock::now();
    job.stop();
    EXPECT_LT (steady_clock::now() - start, milliseconds (100));
    EXPECT_TRUE (ran);
    job.stop(); // a second stop only finds nothing to join
}

TEST (OwnedJob, AJobThatPollsItsFlagStopsPromptly)
{
    auto sawCancel = std::make_shared<std::atomic<bool>> (false);
    auto job = std::make_unique<OwnedJob> ("Sonavel cache size", [sawCancel] (const std::atomic<bool>& cancel) {
        while (! cancel)
            std::this_thread::sleep_for (milliseconds (2));
        *sawCancel = true;
    });
    std::this_thread::sleep_for (milliseconds (20));
    const auto start = steady_clock::now();
    job.reset();
    EXPECT_LT (steady_clock::now() - start, milliseconds (500));
    EXPECT_TRUE (*sawCancel);
    EXPECT_EQ (sawCancel.use_count(), 1); // the thread let go of its captures
}

TEST (OwnedJob, TheThreadCarriesTheJobsName)
{
    struct Case { const char* name; const char* osName; };
    const Case cases[] = { { "Sonavel import", "Sonavel import" }, { "Sonavel ARA stretch", "Sv ARA stretch" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto seen = std::make_shared<std::string>();
        OwnedJob job (c.name, [seen] (const std::atomic<bool>&) {
            char name[32] = {};
            ::pthread_getname_np (::pthread_self(), name, sizeof name);
            *seen = name;
        });
        EXPECT_EQ (job.getName(), c.name);
        job.stop();
        EXPECT_EQ (*seen, c.osName);
    }
}

TEST (OwnedJob, AnEmptyFunctionFinishesAtOnce)
{
    OwnedJob job ("Sonavel test", {});
    job.stop();
}
