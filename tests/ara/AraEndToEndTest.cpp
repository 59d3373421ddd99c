/*
 * Runs a clip through processing with a fake engine and then follows it to two ends: the sound
 * that comes out of a bound processor, and the fate of the processing when a processor goes away.
 * The first test plays the clip block by block through processBlock and compares it with a
 * reference rendered by a second room engine on the same scene. The second destroys a processor
 * while the job is under way and reads the owner record and the source's state. The clip, the
 * host, the controller and the environment come from the fixture.
 */
#include "ara/SonavelPlaybackRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "tests/ara/RegionReference.h"
#include "tests/ara/StretchFixture.h"
#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/MessagePump.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

namespace
{

using namespace testsupport;
using State = rev::SonavelAudioSource::State;

constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr double roomSeconds = 0.3;

/** A clip processed through the fake engine, heard through bound processors. */
struct AraEndToEnd : StretchFixture
{
    // Takes the first region of the first modification, so the source must have at least one of
    // each.
    static rev::ara::PlaybackRegion& regionOf (const rev::SonavelAudioSource& source)
    {
        return *source.getAudioModifications().front()->getPlaybackRegions().front();
    }

    // The wrapper type has to be set before construction, where JUCE reads it, and is cleared
    // again so that later processors do not take it.
    static std::unique_ptr<SonavelProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto processor = std::make_unique<SonavelProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    /** Host frames 0 to `frames` through processBlock, block by block, with the host playing;
        written to a WAV file and read back. */
    juce::AudioBuffer<float> playThrough (SonavelProcessor& processor, int frames, const juce::String& name)
    {
        audiopath::TestPlayHead playHead;
        playHead.info.setIsPlaying (true);
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> all (2, frames);
        juce::MidiBuffer midi;
        // The last block may be shorter than the rest: 1000 frames would be played as 512 and then
        // 488.
        for (int start = 0; start < frames; start += block)
        {
            const int n = std::min (block, frames - start);
            playHead.info.setTimeInSamples (start);
            playHead.info.setTimeInSeconds (start / rate);
            // The piece refers to the memory of the whole buffer from frame start on and copies
            // nothing, so processBlock writes its output straight into place.
            juce::AudioBuffer<float> piece (all.getArrayOfWritePointers(), 2, start, n);
            // The input is silence, so anything heard afterwards was produced by the processor and
            // did not pass through it.
            piece.clear();
            processor.processBlock (piece, midi);
        }
        // The play head is a local object, so the processor must let go of it before this function
        // returns.
        processor.setPlayHead (nullptr);

        const auto file = juce::File (outputFolder.path()).getChildFile (name + ".wav");
        writeWav (file.getFullPathName().toStdString(),
                  { std::vector<float> (all.getReadPointer (0), all.getReadPointer (0) + frames),
                    std::vector<float> (all.getReadPointer (1), all.getReadPointer (1) + frames) },
                  (int) rate);
        const auto read = readWavFile (file);
        juce::AudioBuffer<float> played (2, frames);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames && i < (int) read[(size_t) channel].size(); ++i)
                played.setSample (channel, i, read[(size_t) channel][(size_t) i]);
        return played;
    }

    TemporaryFolder outputFolder;
};

TEST_F (AraEndToEnd, AProcessedClipPlaysThroughTheProcessorAsItsPartsInTheRegionsRooms)
{
    auto audio = noise (2, (std::int64_t) rate, 11);
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample *= 0.02f;   // six parts of it and their rooms stay below the limiter
    auto& source = clip (std::move (audio), "Clip");
    processToEnd (source, {});
    ASSERT_NE (source.stemSlot.current(), nullptr);
    ASSERT_TRUE (source.stemSlot.current()->processed);
    auto& region = regionOf (source);
    auto& scene = *controller.sceneFor (region.getRegionSequence());
    const int regionFrames = (int) rate;
    // One second of clip plus about 0.9 s more, three times the length of the fake rooms, so that
    // their ringing after the region is compared too.
    const int frames = regionFrames + (int) ((roomSeconds + 0.6) * rate);

    struct Case
    {
        const char* name;
        const char* shape;
        juce::AudioProcessor::WrapperType wrapper;
        int latency;   // also how late the output comes
    };
    // VST3 has to come first. Its output is kept in late, and the AAX case is compared with it at
    // the end.
    const Case cases[] = {
        { "VST3", "renderers", juce::AudioProcessor::wrapperType_VST3, 23 },
        { "AAX", "", juce::AudioProcessor::wrapperType_AAX, 0 },
    };
    juce::AudioBuffer<float> late;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("SONAVEL_ARA_HOST_SHAPE", c.shape);
        auto processor = makeProcessor (c.wrapper);
        host.bind (*processor, { true, false, false });
        auto& playback = dynamic_cast<rev::SonavelPlaybackRenderer&> (*processor->getPlaybackRenderer());
        // The region is added before prepareToPlay, and the engine for it is looked up after both.
        playback.addPlaybackRegion (region);
        processor->prepareToPlay (rate, block);
        EXPECT_EQ (processor->getLatencySamples(), c.latency);
        auto* engine = playback.engineFor (region);
        ASSERT_NE (engine, nullptr);
        ASSERT_EQ (engine->scene(), &scene);   // the track's scene
        // The reference engine shares the track's scene and gets the same block size, rate and
        // rooms as the renderer's engine, so a difference in sound points to the playback path.
        rev::RoomEngine expected (&scene);
        expected.prepare (block, rate);
        // New room versions, so that the render thread shapes the rooms for the new engines too.
        ASSERT_TRUE (loadFakeRooms (scene, { engine, &expected }, roomSeconds, false));
        ASSERT_TRUE (loadFakeRooms (scene, { engine, &expected }, roomSeconds));

        const auto played = playThrough (*processor, frames, c.name);
        // The renderer renders the pieces the processor hands it: inside AAX first the pre-roll.
        const auto wanted = regionReference (expected, source, regionFrames, 0, frames, block, c.latency == 0 ? 23 : 0);
        // The tail reported to the host is the longest room tail plus a fixed half second.
        EXPECT_NEAR (processor->getTailLengthSeconds(), expected.longestTail() + 0.5, 1.0e-9);
        processor->releaseResources();
        playback.removePlaybackRegion (region);

        // These checks are on the reference itself. If it were silent, a silent processor would
        // match it, and if it came near full scale, the limiter could make the two differ.
        EXPECT_GT (wanted.getMagnitude (0, regionFrames), 0.05f);
        EXPECT_LT (wanted.getMagnitude (0, frames), 0.9f);
        EXPECT_GT (wanted.getMagnitude (regionFrames, (int) (0.1 * rate)), 0.001f);   // the rooms ring on
        // The output starts 23 silent samples late in VST3. In AAX the range is empty and the
        // check passes by itself.
        EXPECT_EQ (played.getMagnitude (0, c.latency), 0.0f);
        // The played sound is read from the latency on and the reference from 0, so in VST3 played
        // sample 23 is held against reference sample 0.
        EXPECT_LT (largestDifference (played, c.latency, wanted, 0, frames - c.latency), 1.0e-5f);
        // 23 samples earlier than without AAX. A fresh engine's first blocks depend a little on how
        // its pieces are cut (the pre-roll cuts them 23 samples apart), so the comparison starts
        // after them; the whole of it matched its reference above.
        constexpr int settled = 2048;
        // AAX sample 2048 is held against VST3 sample 2071, and the length is shortened by 2071
        // frames so that neither buffer is read past its end.
        if (c.latency == 0)
            EXPECT_LT (largestDifference (played, settled, late, settled + 23, frames - settled - 23), 1.0e-5f);
        else
            late = played;
    }
}

TEST_F (AraEndToEnd, AProcessorGoingWhileItsClipIsProcessedResetsItOnlyWhenNoOtherOwnerShowsIt)
{
    useEngine (FakeEngine::identity (2));
    environment.set ("SONAVEL_ARA_HOST_SHAPE", "insert");
    for (const bool otherShowsIt : { true, false })
    {
        SCOPED_TRACE (otherShowsIt ? "the other processor shows the clip" : "only the leaving one shows it");
        auto& source = clip (noise (2, 3 * (std::int64_t) rate, 5), otherShowsIt ? "Shared" : "Alone");
        auto& region = regionOf (source);
        auto leaving = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        auto staying = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        host.bind (*leaving, { false, true, false });
        host.bind (*staying, { false, true, false });
        host.select (*leaving->getEditorRenderer(), region);
        if (otherShowsIt)
            host.select (*staying->getEditorRenderer(), region);
        // The second round still sees the records of the first, so the new one is found by
        // counting from here.
        const auto firstRecord = records (rev::SonavelDocumentController::ownerLeftRecord).size();

        // An empty string means that processing was accepted; otherwise the text would differ and
        // the test stops.
        ASSERT_EQ (controller.processSelection (&source, {}, {}, false), juce::String());
        // Waits until the source has a job, so that the processor leaves in the middle of
        // processing and not before it began.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return source.analysisJob != nullptr; }, 20000));
        ASSERT_EQ (source.state.load(), State::Processing);

        leaving.reset();

        const auto left = records (rev::SonavelDocumentController::ownerLeftRecord);
        ASSERT_EQ (left.size(), firstRecord + 1);
        // The first number is the sources reset and the second the owners left. The staying
        // processor is bound in both rounds, so the second is 1 each time, and the first depends
        // on whether it shows the clip.
        EXPECT_EQ (left.back(), otherShowsIt ? "0 1" : "1 1");
        if (otherShowsIt)
        {
            EXPECT_EQ (source.state.load(), State::Processing);
            ASSERT_TRUE (waitUntilSettled (source));
            EXPECT_EQ (source.stretches.size(), 1u);   // it finished for the processor that stayed
        }
        else
        {
            // The source has to have left the processing state with no results kept; which state
            // it ends in is not fixed here.
            EXPECT_NE (source.state.load(), State::Processing);
            EXPECT_TRUE (source.stretches.empty());
        }
        // The remaining processor goes before the source is removed, so that its selection cannot
        // still refer to a region of that source.
        staying.reset();
        host.removeSource (source);
    }
}

} // namespace
