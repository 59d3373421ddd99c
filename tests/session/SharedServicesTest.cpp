#include "analysis/EngineSpeed.h"
#include "session/DecayTracker.h"
#include "session/ServiceRelease.h"
#include "session/SharedServices.h"
#include "session/StemPrefetcher.h"
#include "tests/support/RunningThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
using testsupport::waitForThreadsNamed;

constexpr const char* trackerThread = "Sonavel room decay";
constexpr const char* prefetchThread = "Sonavel prefetch";

// Stands in for a service of a library above the sessions (the room engine's render thread).
std::atomic<int> upperReleases { 0 };
void releaseUpperService() { ++upperReleases; }

/** Makes every shared service and remembers the engine speed model only weakly, so that the test
    can see whether a release destroyed it. */
std::weak_ptr<rev::EngineSpeed> makeServices()
{
    rev::DecayTracker::instance();
    rev::StemPrefetcher::instance();
    rev::registerServiceRelease (&releaseUpperService);
    return rev::EngineSpeed::instance();
}

class SharedServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (rev::processorInstanceCount(), 0);
        upperReleases = 0;
    }
    void TearDown() override
    {
        while (rev::processorInstanceCount() > 0)
            rev::releaseSharedServices();
    }
};
} // namespace

TEST_F (SharedServicesTest, TheLastOfTwoProcessorsReleasesEveryServiceAndTheNextUserGetsFreshOnes)
{
    rev::countProcessorInstance();
    rev::countProcessorInstance();
    const auto speed = makeServices();
    ASSERT_TRUE (waitForThreadsNamed (trackerThread, 1));
    ASSERT_TRUE (waitForThreadsNamed (prefetchThread, 1));

    rev::releaseSharedServices();
    EXPECT_EQ (rev::processorInstanceCount(), 1);
    EXPECT_FALSE (speed.expired()) << "another processor still uses the speed model";
    EXPECT_EQ (testsupport::threadsNamed (trackerThread), 1);
    EXPECT_EQ (testsupport::threadsNamed (prefetchThread), 1);
    EXPECT_EQ (upperReleases.load(), 0);

    rev::releaseSharedServices();
    EXPECT_EQ (rev::processorInstanceCount(), 0);
    EXPECT_TRUE (speed.expired());
    EXPECT_TRUE (waitForThreadsNamed (trackerThread, 0));
    EXPECT_TRUE (waitForThreadsNamed (prefetchThread, 0));
    EXPECT_EQ (upperReleases.load(), 1);

    // A processor made afterwards makes the services again.
    rev::countProcessorInstance();
    const auto again = makeServices();
    EXPECT_TRUE (waitForThreadsNamed (trackerThread, 1));
    EXPECT_TRUE (waitForThreadsNamed (prefetchThread, 1));
    rev::releaseSharedServices();
    EXPECT_TRUE (again.expired());
    EXPECT_TRUE (waitForThreadsNamed (trackerThread, 0));
    EXPECT_TRUE (waitForThreadsNamed (prefetchThread, 0));
    EXPECT_EQ (upperReleases.load(), 2);
}

TEST_F (SharedServicesTest, AConstructorThatFailsAfterCountingLeavesTheCountAsItWas)
{
    struct Case
    {
        int otherProcessors;
        bool servicesGo;
    };
    for (const auto& c : { Case { 0, true }, Case { 1, false } })
    {
        SCOPED_TRACE (c.otherProcessors);
        for (int i = 0; i < c.otherProcessors; ++i)
            rev::countProcessorInstance();
        const auto speed = makeServices();
        upperReleases = 0;

        // The failing constructor: counted, then released on its way out.
        rev::countProcessorInstance();
        rev::releaseSharedServices();

        EXPECT_EQ (rev::processorInstanceCount(), c.otherProcessors);
        EXPECT_EQ (speed.expired(), c.servicesGo);
        EXPECT_EQ (upperReleases.load(), c.servicesGo ? 1 : 0);
        while (rev::processorInstanceCount() > 0)
            rev::releaseSharedServices();
    }
}

TEST_F (SharedServicesTest, SourcesAddedWhileTheLastProcessorGoesNeverReachADeletedService)
{
    // Each add makes the service when there is none and registers with it in one step under the
    // services mutex, so a release on another thread cannot delete it in between.
    const std::weak_ptr<rev::StemSource> gone;
    std::atomic<bool> done { false };
    std::atomic<int> adds { 0 };
    std::thread adder ([&] {
        while (! done.load())
        {
            rev::StemPrefetcher::addToShared (gone);
            rev::DecayTracker::addToShared (gone);
            ++adds;
        }
    });
    // Bounded by time, not by a count of rounds: on a busy machine the adder may wait long for a core.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (adds.load() < 200 && std::chrono::steady_clock::now() < deadline)
    {
        rev::countProcessorInstance();
        rev::releaseSharedServices();
    }
    done.store (true);
    adder.join();
    EXPECT_GE (adds.load(), 200);
    rev::countProcessorInstance();
    rev::releaseSharedServices();
    EXPECT_TRUE (waitForThreadsNamed (trackerThread, 0));
    EXPECT_TRUE (waitForThreadsNamed (prefetchThread, 0));
}
