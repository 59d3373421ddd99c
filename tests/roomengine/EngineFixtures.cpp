/*
 * Gives engine tests their signals, rooms and a ready engine. Signals are written to WAV files and
 * opened as mapped readers in a stem source, while impulse responses are packed into updates that
 * a test places in a part's chain itself. The rig takes the render thread's hold before preparing
 * its engine and keeps it until destruction, and its play method advances one running position
 * through the output buffer.
 */
#include "tests/roomengine/EngineFixtures.h"

#include "roomengine/ConvolverState.h"
#include "roomengine/PartitionSet.h"
#include "roomengine/PartitionedConvolver.h"
#include "session/MappedWav.h"
#include "tests/roomengine/RoomFixtures.h"

#include <gtest/gtest.h>

namespace enginetest
{

std::shared_ptr<rev::StemSource> SourceMaker::make (const testsupport::Channels& mix,
                                                    const std::map<int, PartSignals>& parts,
                                                    const testsupport::Channels* rest)
{
    const juce::File dir (juce::String (folder.path()));
    const auto map = [&] (const testsupport::Channels& channels)
    {
        // The running number gives every signal its own file, so a later one never overwrites a
        // file that an earlier reader has mapped.
        const auto file = dir.getChildFile ("signal" + juce::String (files++) + ".wav");
        testsupport::writeWav (file.getFullPathName().toStdString(), channels, static_cast<int> (kRate));
        juce::String error;
        auto reader = rev::openMappedWav (file, error);
        EXPECT_NE (reader, nullptr) << error;
        return reader;
    };
    auto source = std::make_shared<rev::StemSource>();
    source->folder = dir;
    source->sampleRate = kRate;
    // The mix alone sets the length, so it needs at least one channel; parts and rest are not
    // compared with it.
    source->length = static_cast<std::int64_t> (mix.front().size());
    source->sourceReader = map (mix);
    if (rest != nullptr)
        source->restReader = map (*rest);
    for (const auto& [part, signals] : parts)
    {
        // Each part owns two neighbouring readers, dry at the even index and room at the odd one:
        // part 3 uses 6 and 7.
        source->partReaders[static_cast<size_t> (part * 2)] = map (signals.dry);
        source->partReaders[static_cast<size_t> (part * 2 + 1)] = map (signals.room);
        source->present[static_cast<size_t> (part)] = true;
        source->processed = true;
    }
    return source;
}

testsupport::Channels constantSignal (std::int64_t frames, float left, float right)
{
    return { testsupport::constant (frames, left), testsupport::constant (frames, right) };
}

juce::AudioBuffer<float> unitImpulse (float gain)
{
    juce::AudioBuffer<float> ir (2, 1);
    ir.setSample (0, 0, gain);
    ir.setSample (1, 0, gain);
    return ir;
}

// The engine rate only decides where head and tail are split. The response's own rate is recorded
// in the update, and no resampling happens here.
std::unique_ptr<rev::IrUpdate> updateOf (const juce::AudioBuffer<float>& ir, double engineRate, double irRate, int version)
{
    auto update = std::make_unique<rev::IrUpdate>();
    auto sets = rev::buildHeadAndTail (ir, rev::PartitionedConvolver::headPartitionsFor (engineRate));
    update->head = std::move (sets.head);
    update->tail = std::move (sets.tail);
    update->state = std::make_unique<rev::ConvolverState> (rev::ConvolverState::slotsFor (ir.getNumSamples()));
    update->irLength = ir.getNumSamples();
    update->sampleRate = irRate;
    update->empty = false;
    update->version = version;
    return update;
}

void setValue (rev::SourceScene& scene, int part, int row, float value)
{
    scene.setValue (part, row, value);
}

// The response rings for 0.8 of its length, so 0.3 s of room decays in 0.24 s. It is built once,
// and every successful load shares the same constant buffer.
FakeRooms::FakeRooms (double seconds)
    : room (std::make_shared<const juce::AudioBuffer<float>> (
          roomfixtures::decayingRoom (static_cast<int64_t> (seconds * kRate), kRate, seconds * 0.8, 100)))
{
}

rev::RoomSource::Samples FakeRooms::load (const juce::String& id, double& sampleRate)
{
    // Counting comes before the checks, so requests for missing rooms are included. Those return
    // null and leave sampleRate untouched.
    loads.fetch_add (1);
    if (id.isEmpty() || id.startsWith ("missing"))
        return nullptr;
    sampleRate = kRate;
    return room;
}

Rig::Rig (int blockSize, int outputChannels, int frames, bool withTaps)
    : output (outputChannels, frames)
{
    engine = std::make_unique<rev::RoomEngine> (&scene);
    hold = rev::IrRenderThread::instance()->holdForTesting();
    engine->prepare (blockSize, kRate);
    output.clear();
    if (withTaps)
    {
        // The vector gets its full size before any address is taken, because a later resize could
        // move the buffers and leave tapSet with dangling pointers.
        taps.resize (24);
        for (size_t i = 0; i < taps.size(); ++i)
        {
            taps[i].setSize (2, frames);
            taps[i].clear();
            tapSet.buffers[i] = &taps[i];
        }
    }
}

Rig::~Rig()
{
    // Destroying an engine waits for the render lock.
    hold.unlock();
    // Resetting here destroys the engine before any member of the rig, including the scene it
    // points to.
    engine.reset();
}

void Rig::load (int part, const juce::AudioBuffer<float>& ir, double irRate, int version)
{
    // The chain takes ownership of the released update. The exchange hands back any earlier one
    // that was not picked up, which is deleted here; deleting null does nothing.
    delete engine->chain (part).pending.exchange (updateOf (ir, kRate, irRate, version).release());
}

void Rig::play (int until, int blockFrames)
{
    // The source is copied in on every call, so a test can replace it between two calls.
    block.source = source.get();
    while (position < until)
    {
        const int n = std::min (blockFrames, until - position);
        rev::RoomBlock b = block;
        // The rig's position counts output frames, and the rate turns it into source frames: a
        // start of 1000 at rate 2 reads from 2024 after 512 frames. Working on a copy keeps the
        // start in block unchanged across calls.
        b.position = block.position + position * block.rate;
        engine->process (b, output, position, n, taps.empty() ? nullptr : &tapSet);
        position += n;
    }
}

} // namespace enginetest
