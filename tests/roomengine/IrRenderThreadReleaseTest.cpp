#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "session/ServiceRelease.h"
#include "tests/roomengine/EngineFixtures.h"

#include <gtest/gtest.h>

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
