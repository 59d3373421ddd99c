#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "session/ServiceRelease.h"
#include "session/SharedServices.h"
#include "tests/roomengine/EngineFixtures.h"
#include "tests/support/RunningThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void waitForPublished (std::uint64_t atLeast)
{
    auto* thread = rev::IrRenderThread::instance();
    for (int i = 0; i < 5000 && thread->counts().published < atLeast; ++i)
    {
        thread->wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace

TEST (IrRenderThread, TheSharedReleaseKeepsAThreadThatStillServesAnEngineAndEndsAnIdleOne)
{
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<enginetest::FakeRooms>());
    rev::SourceScene scene;
    auto engine = std::make_unique<rev::RoomEngine> (&scene);
    engine->prepare (512, enginetest::kRate);
    const auto published = rev::IrRenderThread::instance()->counts().published;

    // The last processor goes while an exporter's engine is still registered: the thread stays and
    // keeps serving it.
    rev::releaseRegisteredServices();
    scene.setRoomId (0, "Fake/Room");
    waitForPublished (published + 1);
    EXPECT_GT (rev::IrRenderThread::instance()->counts().published, published);

    // A later release finds no engine and ends the thread; the next user gets a new one.
    engine.reset();
    rev::releaseRegisteredServices();
    EXPECT_EQ (rev::IrRenderThread::instance()->counts().published, 0u);
}

TEST (IrRenderThread, TheLastProcessorEndsAnIdleThreadAndOneStillServingAnExporterOnlyOnALaterRelease)
{
    constexpr const char* renderThread = "Sonavel rooms";
    struct Case
    {
        const char* name;
        bool exporterEngine;
    };
    for (const auto& c : { Case { "no engine registered", false }, Case { "an exporter's engine", true } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (rev::processorInstanceCount(), 0);
        rev::countProcessorInstance();
        rev::countProcessorInstance();
        rev::IrRenderThread::instance()->setRoomSource (std::make_shared<enginetest::FakeRooms>());
        rev::SourceScene scene;
        auto exporter = c.exporterEngine ? std::make_unique<rev::RoomEngine> (&scene) : nullptr;
        ASSERT_TRUE (testsupport::waitForThreadsNamed (renderThread, 1));

        rev::releaseSharedServices();
        EXPECT_EQ (testsupport::threadsNamed (renderThread), 1) << "another processor is still there";
        rev::releaseSharedServices();
        EXPECT_TRUE (testsupport::waitForThreadsNamed (renderThread, c.exporterEngine ? 1 : 0));

        if (exporter != nullptr)
        {
            // The exporter finishes; the next processor's release finds the thread idle.
            exporter.reset();
            rev::countProcessorInstance();
            rev::releaseSharedServices();
            EXPECT_TRUE (testsupport::waitForThreadsNamed (renderThread, 0));
        }
    }
}

TEST (IrRenderThread, EnginesMadeWhileTheLastProcessorGoesAlwaysRegisterWithARunningThread)
{
    // An engine finds (or makes) the thread and registers in one step under the instance mutex, so
    // a release on another thread can never end the thread in between.
    std::atomic<bool> done { false };
    std::thread releaser ([&done] {
        while (! done.load())
        {
            rev::countProcessorInstance();
            rev::releaseSharedServices();
        }
    });
    for (int i = 0; i < 100; ++i)
    {
        rev::SourceScene scene;
        rev::RoomEngine engine (&scene);
        engine.prepare (64, enginetest::kRate);
    }
    done.store (true);
    releaser.join();
    rev::releaseRegisteredServices();
    EXPECT_TRUE (testsupport::waitForThreadsNamed ("Sonavel rooms", 0));
}
