/*
 * Makes one room load throw inside the render thread and checks that the thread survives, logs the
 * failure once and goes on building rooms for this engine and a second one. The test changes a
 * scene, wakes the thread until a condition holds, and takes updates out of the parts' pending
 * slots to see what was handed over.
 */
#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "tests/roomengine/EngineFixtures.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <thread>

namespace
{
/** The made-up rooms, except that the first load throws std::bad_alloc. */
class RoomsThatFailOnce : public enginetest::FakeRooms
{
public:
    Samples load (const juce::String& id, double& sampleRate) override
    {
        // The exchange returns false to the first caller alone, so exactly one load throws; the
        // flag is already set before the throw.
        if (! failed.exchange (true))
            throw std::bad_alloc();
        return FakeRooms::load (id, sampleRate);
    }

    std::atomic<bool> failed { false };
};

// Returns at the first success without calling `done` again, which matters because a condition
// built on take() empties the slot it looks at.
bool waitUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (done())
            return true;
        rev::IrRenderThread::instance()->wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return done();
}

/** The version of the update waiting in the part's slot (taken off it), -1 when none; `empty`
    tells whether it carried no room. */
int take (rev::RoomEngine& engine, int part, bool& empty)
{
    std::unique_ptr<rev::IrUpdate> update (engine.chain (part).pending.exchange (nullptr));
    if (update == nullptr)
        return -1;
    empty = update->empty;
    return update->version;
}

} // namespace

TEST (IrRenderThread, ARoomThatFailsToBuildKeepsThePartsRoomAndLaterRoomsAreStillBuilt)
{
    auto* thread = rev::IrRenderThread::instance();
    auto rooms = std::make_shared<RoomsThatFailOnce>();
    thread->setRoomSource (rooms);
    const int failuresBefore = testsupport::logLinesWithCode (0x0505);

    rev::SourceScene scene;
    auto engine = std::make_unique<rev::RoomEngine> (&scene);
    engine->prepare (512, enginetest::kRate);
    bool empty = false;
    ASSERT_TRUE (waitUntil ([&] { return take (*engine, 5, empty) >= 0; })) << "the parts' first, empty rooms";

    scene.setRoomId (0, "Fake/Room");
    ASSERT_TRUE (waitUntil ([&] { return rooms->failed.load(); }));
    // `failed` is set while the failing pass may still be running, so two further passes are
    // needed to show that the thread got past it.
    const auto passes = thread->counts().passes;
    ASSERT_TRUE (waitUntil ([&] { return thread->counts().passes >= passes + 2; })) << "the thread goes on";
    // If slot 0 is already empty, `empty` keeps the value from part 5; a room handed over would
    // turn it false.
    take (*engine, 0, empty);
    EXPECT_TRUE (empty) << "the failed build handed nothing over: the part keeps what it had";
    EXPECT_EQ (testsupport::logLinesWithCode (0x0505), failuresBefore + 1);

    // The part's next change builds its room, and so does another engine's.
    scene.setValue (0, rev::PartRow::decay, 120);
    int version = -1;
    ASSERT_TRUE (waitUntil ([&] { return (version = take (*engine, 0, empty)) >= 0; }));
    EXPECT_FALSE (empty);
    EXPECT_EQ (version, scene.roomVersion[0].load());

    rev::SourceScene otherScene;
    otherScene.setRoomId (2, "Fake/Room");
    rev::RoomEngine other (&otherScene);
    other.prepare (512, enginetest::kRate);
    ASSERT_TRUE (waitUntil ([&] { return take (other, 2, empty) >= 0; }));
    EXPECT_FALSE (empty);

    engine.reset();
    // The render thread is shared, so the source set here would otherwise stay with it after the
    // test.
    thread->setRoomSource (std::make_shared<enginetest::FakeRooms>());
}
