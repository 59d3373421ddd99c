/*
 * Renders with a bare room engine what a region should sound like, so that tests can compare the
 * plug-in's renderers with it sample by sample. The rooms come first: a shared thread supplies
 * them, and an engine has them only after taking them up, so loadFakeRooms has to succeed for the
 * engines before a reference with rooms is rendered.
 */
#include "tests/ara/RegionReference.h"

#include "roomengine/IrRenderThread.h"
#include "tests/processor/AudioPathFixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace testsupport
{

bool loadFakeRooms (rev::SourceScene& scene, const std::vector<rev::RoomEngine*>& engines, double roomSeconds,
                    bool withRooms)
{
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<audiopath::FakeRooms> (roomSeconds));
    for (int part = 0; part < rev::kStemCount; ++part)
        scene.setRoomId (part, withRooms ? "fake room " + juce::String (part) : juce::String());
    rev::IrRenderThread::instance()->wake();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (std::chrono::steady_clock::now() < until)
    {
        bool all = true;
        // takeCurrentRooms stands before the &&, so each engine is asked in every round, also
        // after another has said no.
        for (auto* engine : engines)
            all = engine->takeCurrentRooms() && all;
        if (all)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

juce::AudioBuffer<float> regionReference (rev::RoomEngine& engine, const rev::SonavelAudioSource& source,
                                          int regionFrames, int from, int to, int blockSize, int firstPiece)
{
    const auto stem = source.stemSlot.current();
    const auto mask = source.maskSlot.current();
    juce::AudioBuffer<float> all (2, to - from);
    // With firstPiece 100 and blockSize 512 the pieces start at from, from + 100 and from + 612.
    for (int start = from, piece = firstPiece > 0 ? firstPiece : blockSize; start < to; start += piece, piece = blockSize)
    {
        const int n = std::min (piece, to - start);
        juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), 2, start - from, n);
        // A block across the region's end is split: with regionFrames 1000, start 512 and n 512,
        // 488 frames play the clip and 24 ring out. Past the end the clamp gives 0.
        const int playing = std::clamp (regionFrames - start, 0, n);
        if (playing > 0)
        {
            rev::RoomBlock request;
            request.source = stem.get();
            request.mask = mask.get();
            request.position = start;
            engine.process (request, view, 0, playing, nullptr);
        }
        if (playing < n)
            engine.ringOut (view.getWritePointer (0) + playing, view.getWritePointer (1) + playing, n - playing, false, 1.0f);
    }
    return all;
}

float largestDifference (const juce::AudioBuffer<float>& a, int fromA, const juce::AudioBuffer<float>& b, int fromB,
                         int count)
{
    float largest = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, fromA + i) - b.getSample (c, fromB + i)));
    return largest;
}

} // namespace testsupport
