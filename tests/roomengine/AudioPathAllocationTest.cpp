/*
 * Runs audio processing under an allocation counter, first the equaliser and transient shaper
 * alone, then a whole engine whose rooms change while it plays. Buffers, scenes and prepare calls
 * are finished before a counter exists, so the counts cover processing and not setup. In the
 * engine test a second thread edits the scene while the main thread plays blocks and records which
 * room versions it has heard.
 */
#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "roomengine/RoomEq.h"
#include "scene/PartParam.h"
#include "tests/roomengine/EngineFixtures.h"
#include "roomengine/TransientShaper.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

TEST (AudioPath, RoomEqAndTransientShaperDoNotAllocateAfterPrepare)
{
    auto left = testsupport::whiteNoise (4000, 1);
    auto right = testsupport::whiteNoise (4000, 2);
    rev::Eq gliding {}, moved {};
    gliding[0] = { true, true, rev::EqType::bell, 1000.0f, 3.0f, 1.0f, 24, 0 };
    gliding[1] = { true, true, rev::EqType::bandCut, 2000.0f, -30.0f, 2.0f, 24, 0 };
    gliding[2] = { true, true, rev::EqType::lowCut, 80.0f, 0.0f, 1.0f, 48, 0 };
    moved = gliding;
    moved[0].gain = 9.0f;
    moved[1].freq = 3000.0f;

    rev::RoomEq eq;
    eq.setSampleRate (44100.0);
    eq.reset();
    rev::TransientShaper shaper;
    shaper.prepare (512, 44100.0);

    testsupport::AllocationCounter counter;
    eq.process (gliding, left.data(), right.data(), 1000);
    // The second call continues the stream with another gain in band 0 and another frequency in
    // band 1, so the change of settings is counted too.
    eq.process (moved, left.data() + 1000, right.data() + 1000, 3000);
    eq.reset();
    shaper.setParameters (0.9f, 0.8f);
    shaper.process (left.data(), right.data(), left.data(), shaper.outputLeft(), shaper.outputRight(), 512);
    // This length goes past the 512 samples given to prepare, and the output overwrites the input,
    // unlike the call before it.
    shaper.process (left.data(), right.data(), left.data(), left.data(), right.data(), 4000);
    shaper.applyGain (left.data(), right.data(), 4000, 0.8f);
    shaper.applyGain (left.data(), right.data(), 4000, 1.0f);
    shaper.applyGain (left.data(), right.data(), 4000, 0.5f);
    shaper.resetPresence();
    EXPECT_EQ (counter.count(), 0u);
}

TEST (AudioPath, RoomEngineNeitherAllocatesNorFreesWhileTheRenderThreadSwapsRooms)
{
    using namespace enginetest;
    // At 256 frames a block this allows at most 750 blocks, the upper limit of the loop below.
    constexpr int frames = 4 * 48000;
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<FakeRooms> (0.3));
    SourceMaker maker;
    std::map<int, PartSignals> parts;
    for (int p = 0; p < 3; ++p)
        parts[p] = { { testsupport::whiteNoise (frames, 10 + p), testsupport::whiteNoise (frames, 20 + p) },
                     constantSignal (frames, 0.01f, 0.01f) };
    const auto source = maker.make (constantSignal (frames, 0.1f, 0.1f), parts);
    rev::SourceScene scene;
    for (int p = 0; p < 3; ++p)
    {
        scene.setRoomId (p, "Fake/Room " + juce::String (p));
        scene.setValue (p, rev::PartRow::mix, 40);
        scene.setValue (p, rev::PartRow::duck, 50);
    }
    rev::Eq eq {};
    eq[0] = rev::usedBand (rev::EqType::bell, 800.0f, 4.0f, 1.0f, 24);
    scene.setRoomEq (1, eq);
    scene.setPartEq (2, eq);
    rev::RoomEngine engine (&scene);
    engine.prepare (256, kRate);

    std::atomic<bool> done { false };
    // Twelve edits go round the parts: k = 1 sets part 1 to a decay of 107, k = 12 sets part 0 to
    // 184. Once this thread runs, it alone touches eq, which it holds by reference.
    std::thread changer ([&]
    {
        for (int k = 1; k <= 12; ++k)
        {
            scene.setValue (k % 3, rev::PartRow::decay, 100.0f + 7.0f * static_cast<float> (k));
            eq[0].gain = static_cast<float> (k);
            scene.setRoomEq (1, eq);
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
        done = true;
    });

    juce::AudioBuffer<float> out (2, 256);
    rev::RoomBlock block;
    block.source = source.get();
    std::set<int> versionsPlayed;
    size_t allocations = 0, frees = 0;
    // Playing stops early only when the edits are over and six room versions were heard; otherwise
    // the signal's length ends it.
    for (int start = 0; start + 256 <= frames && ! (done && versionsPlayed.size() >= 6); start += 256)
    {
        block.position = start;
        {
            // The inner scope limits the counter to the engine calls, as the set insertion further
            // down allocates by itself.
            testsupport::AllocationCounter counter;
            engine.process (block, out, 0, 256, nullptr);
            // Indices 3 to 5 are asked as well, although only parts 0 to 2 have signals here.
            for (int p = 0; p < 6; ++p)
                engine.takePendingIr (p);
            allocations += counter.count();
            frees += counter.frees();
        }
        // Multiplying by 3 gives each pair of version and part its own number: version 1 of part 2
        // is 5, version 2 of part 1 is 7.
        for (int p = 0; p < 3; ++p)
            versionsPlayed.insert (engine.loadedRoomVersion (p) * 3 + p);
        // The pauses stretch 750 blocks to at least 750 ms, longer than the 480 ms the changer
        // spends sleeping, and leave other threads time to render.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The thread must be joined before the scene and eq it refers to are destroyed, and destroying
    // a joinable std::thread ends the program.
    changer.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    // The first block already adds one entry for each of the three parts, so six entries need
    // three more versions. Without this check, zero counts could come from a run in which no room
    // changed.
    EXPECT_GE (versionsPlayed.size(), 6u) << "rooms were swapped under the audio loop";
}
