/*
 * Drives whole blocks through SonavelProcessor and checks the samples, the transport and the
 * reported values that come out. The standalone cases steer the processor through its own play,
 * seek and loop fields, while the plug-in cases feed it a TestPlayHead. Ramp sources make each
 * output sample tell which source frame it came from, and burst sources leave silence in which
 * only the rooms can sound. Many checks start at sample 23, because the output runs that many
 * samples late at 44.1 kHz.
 */
#include "scene/PartParam.h"
#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace audiopath;

namespace
{
/** A standalone processor prepared at 44.1 kHz for 512-frame blocks, playing a 4 s ramp source with
    the limiter off; the output ramp has settled. */
struct StandaloneRamp
{
    // The 2048 frames last about 46 ms, which outlasts the 20 ms ramp of the output level, so
    // later samples can be turned back into frame numbers.
    StandaloneRamp()
    {
        processor->prepareToPlay (kRate, 512);
        setGlobal (*processor, "limiter", 0.0f);
        processor->session.source.publish (rampSource (folder, 4 * 44100));
        processor->playRequested = true;
        runBlock (*processor, 2048);
    }

    /** Moves the transport to `seconds` without playing a block. */
    void seek (double seconds)
    {
        // The block of zero frames picks up the request without moving the transport on. Playback
        // is off meanwhile, and is requested again only after the new position has been taken.
        processor->seekRequestSeconds = seconds;
        processor->playRequested = false;
        runBlock (*processor, 0);
        processor->playRequested = true;
    }

    /** The source frame a sample of the output holds (the right channel runs the other way). */
    static double frameOf (float sample) { return sample / 1.0e-6; }

    // Declared before the processor so that it is destroyed after it: the processor, with its hold
    // on the source, goes before the folder containing the file.
    testsupport::TemporaryFolder folder;
    std::unique_ptr<SonavelProcessor> processor = makeProcessor (true);
};
} // namespace

TEST (AudioPath, StandaloneLoopSplitsTheBlockAtItsEnd)
{
    // `expectedEnd` is the transport position in frames after one block of 512; `jumpAt` is the
    // frame within the block at which the loop jumps back, or -1 for none.
    struct Case { const char* name; double loopStart, loopEnd; double startFrame; double expectedEnd; int jumpAt; };
    // In the first row the block starts at frame 132200 and reaches the loop end, 132300, after
    // 100 frames. The other 412 play from the loop start, 88200, so the transport ends at 88612.
    const Case cases[] = {
        { "loop 2 to 3 s", 2.0, 3.0, 3 * 44100 - 100, 2 * 44100 + 412, 100 },
        { "equal loop points make no loop", 3.0, 3.0, 3 * 44100 - 100, 3 * 44100 + 412, -1 },
        { "a loop end before its start is no loop", 3.0, 2.0, 3 * 44100 - 100, 3 * 44100 + 412, -1 },
        { "position after the loop plays on", 1.0, 2.0, 3 * 44100, 3 * 44100 + 512, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each row, so that no loop or position carries over.
        StandaloneRamp ramp;
        ramp.processor->loopStartSeconds = c.loopStart;
        ramp.processor->loopEndSeconds = c.loopEnd;
        ramp.seek (c.startFrame / kRate);
        EXPECT_DOUBLE_EQ (ramp.processor->transportPosition, c.startFrame);
        // Two blocks, so that the output stage's 23 samples of delay have passed.
        auto first = runBlock (*ramp.processor, 512);
        EXPECT_DOUBLE_EQ (ramp.processor->transportPosition, c.expectedEnd);
        EXPECT_DOUBLE_EQ (ramp.processor->playheadSeconds.load(), c.expectedEnd / kRate);
        // The first 23 samples still belong to what played before the seek. From there, output
        // sample i holds frame i - 23 of the block, so in the first row sample 123 is the first
        // one after the jump and holds frame 88200.
        for (int i = 23; i < 512; ++i)
        {
            const int k = i - 23;
            const double expected = c.jumpAt >= 0 && k >= c.jumpAt ? c.loopStart * kRate + (k - c.jumpAt) : c.startFrame + k;
            // Near 0.13 neighbouring floats lie about 1.5e-8 apart, or 0.015 of a frame, so 0.05
            // allows for rounding but not for a shift by one frame.
            ASSERT_NEAR (StandaloneRamp::frameOf (first.getSample (0, i)), expected, 0.05) << "frame " << i;
            ASSERT_NEAR (StandaloneRamp::frameOf (-first.getSample (1, i)), expected, 0.05) << "frame " << i;
        }
    }
}

TEST (AudioPath, StandaloneStopsAtTheEndOfTheTrack)
{
    StandaloneRamp ramp;
    // Starts 1000 frames before the end: the first block leaves 488, so the second one runs over
    // the end.
    ramp.seek (4.0 - 1000.0 / kRate);
    runBlock (*ramp.processor, 512);
    EXPECT_TRUE (ramp.processor->playRequested.load());
    EXPECT_TRUE (ramp.processor->isPlaying.load());
    runBlock (*ramp.processor, 512);
    EXPECT_FALSE (ramp.processor->playRequested.load());
    EXPECT_EQ (ramp.processor->transportPosition, 0.0);
    EXPECT_EQ (ramp.processor->playheadSeconds.load(), 0.0);
    // `isPlaying` is looked at only after one more block, the first to begin with `playRequested`
    // already false.
    runBlock (*ramp.processor, 512);
    EXPECT_FALSE (ramp.processor->isPlaying.load());
}

TEST (AudioPath, StandaloneTimeStopsAtTheSongsEndWhileTheRoomsRingOut)
{
    StandaloneRamp ramp;
    ASSERT_TRUE (loadRooms (*ramp.processor, 0b1u, 0.75));
    ramp.seek (4.0 - 1000.0 / kRate);
    bool rangOut = false;
    // 200 blocks are about 2.3 s, well over the 1000 frames left plus the 0.75 s room, so a
    // transport that fails to stop ends the loop and fails the last check instead of hanging.
    for (int block = 0; block < 200 && ramp.processor->playRequested.load(); ++block)
    {
        runBlock (*ramp.processor, 512);
        ASSERT_LE (ramp.processor->playheadSeconds.load(), 4.0) << "block " << block;
        // The transport itself counts on past frame 176400 while the rooms ring; only the playhead
        // shown to the user is held at 4 s.
        rangOut = rangOut || ramp.processor->transportPosition > 4 * kRate;
    }
    EXPECT_TRUE (rangOut) << "the rooms rang on past the song's end";
    EXPECT_FALSE (ramp.processor->playRequested.load());
}

TEST (AudioPath, AnotherSongStartsStoppedAtZeroWithoutTheLastSongsLoop)
{
    StandaloneRamp ramp;
    ramp.processor->loopStartSeconds = 1.0;
    ramp.processor->loopEndSeconds = 2.0;
    // 3.5 s lies beyond the 2 s of the next song, so a position carried over would be outside it.
    ramp.seek (3.5);
    runBlock (*ramp.processor, 512);
    // rampSource writes the same file name each time, so the second song needs a folder of its own
    // while the first is still in use.
    const testsupport::TemporaryFolder other;
    ramp.processor->session.source.publish (rampSource (other, 2 * 44100));
    ramp.processor->session.songNumber.fetch_add (1);
    runBlock (*ramp.processor, 512);
    EXPECT_FALSE (ramp.processor->playRequested.load());
    EXPECT_FALSE (ramp.processor->isPlaying.load());
    EXPECT_EQ (ramp.processor->transportPosition, 0.0);
    EXPECT_EQ (ramp.processor->playheadSeconds.load(), 0.0);
    // An end of 0 lies before the start left at 1 s, which by the loop test above means no loop.
    EXPECT_EQ (ramp.processor->loopEndSeconds.load(), 0.0);
}

TEST (AudioPath, LatencyAndTailFollowRateAndRooms)
{
    auto processor = makeProcessor (true);
    // Both latencies are about 0.52 ms: 23 / 44100 and 25 / 48000.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 23 }, std::pair { 48000.0, 25 } })
    {
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), latency);
    }
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.5);
    // The changed mode is followed by another prepareToPlay before the latency is read again.
    processor->rendererMode = false;
    processor->prepareToPlay (48000, 512);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getName(), "Sonavel");
    EXPECT_FALSE (processor->acceptsMidi());
}

TEST (AudioPath, TailLengthIsHalfASecondMoreThanTheLongestRoom)
{
    auto processor = makeProcessor (true);
    processor->prepareToPlay (kRate, 512);
    // Parts 0 and 2 both get a room of 0.75 s. The tail must be 1.25 s; adding the rooms up would
    // give 2 s.
    ASSERT_TRUE (loadRooms (*processor, 0b000101u, 0.75));
    EXPECT_NEAR (processor->getTailLengthSeconds(), 0.5 + 0.75, 1e-3);
}

TEST (AudioPath, LimiterMeterHoldsTheLowestGainUntilTheViewsTakeIt)
{
    auto processor = makeProcessor (false);
    processor->prepareToPlay (kRate, 512);
    juce::AudioBuffer<float> loud (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            loud.setSample (c, i, 1.5f);
    juce::MidiBuffer midi;
    processor->processBlock (loud, midi);
    // Taking the value leaves 2, which is above any gain the limiter reports, so the lowest gain
    // of the next block is sure to replace it.
    const float taken = processor->limiterGain.exchange (2.0f);
    EXPECT_LE (taken, 1.0f);
    // A constant 1.5 has to come down to 0.993807, which is a gain of about 0.6625.
    EXPECT_NEAR (taken, 0.993807f / 1.5f, 1e-5f);
    EXPECT_EQ (processor->limiterGain.load(), 2.0f);
    runBlock (*processor, 512);   // silence: no limiting
    // The bound is not an exact 1, so a gain still recovering from the loud block passes too; what
    // matters is that the 2 has gone.
    EXPECT_LE (processor->limiterGain.load(), 1.0f);
}

TEST (AudioPath, PlugInWithoutSourcePassesItsInputDelayed)
{
    struct Case { const char* name; bool monoInput; };
    for (const auto& c : { Case { "stereo input", false }, Case { "mono input on both channels", true } })
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor (false);
        if (c.monoInput)
        {
            // The layout is a copy, so the change counts only once it is set, and that happens
            // before prepareToPlay.
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (processor->setBusesLayout (layout));
        }
        processor->prepareToPlay (kRate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, 0.001f * static_cast<float> (i));
            // With a mono input channel 1 holds 0.7, which must not reach the output: both
            // channels have to carry channel 0.
            buffer.setSample (1, i, c.monoInput ? 0.7f : -0.001f * static_cast<float> (i));
        }
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        for (int i = 23; i < 512; ++i)
        {
            // The limiter stays on, but the ramp peaks at 0.511, so it comes through unchanged.
            // Sample 123, for instance, holds 0.1, the input of sample 100.
            ASSERT_FLOAT_EQ (buffer.getSample (0, i), 0.001f * static_cast<float> (i - 23));
            ASSERT_FLOAT_EQ (buffer.getSample (1, i), (c.monoInput ? 0.001f : -0.001f) * static_cast<float> (i - 23));
        }
    }
}

TEST (AudioPath, HostPositionAndLoopCut)
{
    using Info = juce::AudioPlayHead::PositionInfo;
    // `samples` is the expected host position and `cut` the number of frames up to the loop end
    // within the block, -1 if the block is not cut.
    struct Case { const char* name; std::function<void (Info&)> set; bool playing; std::int64_t samples; int cut; };
    // 120 beats a minute at 44.1 kHz: a beat is 22050 samples.
    const auto looping = [] (double ppq) {
        // `ppq` is captured by value because the returned function outlives this call.
        return [ppq] (Info& info) {
            info.setIsPlaying (true);
            info.setTimeInSamples (1000);
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, 4.0 });
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
        };
    };
    // Seconds are converted at the prepared rate: 1.5 s gives 66150. A position 100 / 22050 of a
    // beat before the loop end cuts at 100; from beat 2 the end is 44100 samples away, far outside
    // the 512. An end 0.3 of a sample ahead is rounded up to 1, so the cut still leaves a frame to
    // play.
    const Case cases[] = {
        { "samples given", [] (Info& i) { i.setIsPlaying (true); i.setTimeInSamples (12345); }, true, 12345, -1 },
        { "only seconds", [] (Info& i) { i.setTimeInSeconds (1.5); }, false, 66150, -1 },
        { "nothing given", [] (Info&) {}, false, 0, -1 },
        { "loop end 100 samples in", looping (4.0 - 100.0 / 22050.0), true, 1000, 100 },
        { "loop end after the block", looping (2.0), true, 1000, -1 },
        { "position at the loop end", looping (4.0), true, 1000, -1 },
        { "loop end within the first sample", looping (4.0 - 0.3 / 22050.0), true, 1000, 1 },
        { "position before the loop", looping (-1.0), true, 1000, -1 },
    };
    auto processor = makeProcessor (false);
    processor->prepareToPlay (kRate, 512);
    TestPlayHead head;
    processor->setPlayHead (&head);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared for each row, since a row sets only some of the fields and would otherwise
        // inherit the rest.
        head.info = {};
        c.set (head.info);
        const auto host = processor->readHostPosition (512);
        EXPECT_EQ (host.playing, c.playing);
        EXPECT_EQ (host.samples, c.samples);
        EXPECT_EQ (host.loopCut, c.cut);
    }
    head.none = true;
    const auto host = processor->readHostPosition (512);
    EXPECT_FALSE (host.playing);
    EXPECT_EQ (host.samples, 0);
    // The play head is destroyed before the processor, which must not keep a pointer to it.
    processor->setPlayHead (nullptr);
}

TEST (AudioPath, SeekWhilePlayingResetsTheRoomsWhileStoppedKeepsThem)
{
    testsupport::TemporaryFolder folder;
    // The burst lasts 22050 frames of three seconds; both the place where playback is interrupted
    // and the seek target at 2 s lie in the silence after it, so what is heard there comes from
    // the rooms.
    const auto source = burstSource (folder.path() + "/burst", 3 * 44100, 22050);
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->processed);
    for (const bool stopFirst : { false, true })
    {
        SCOPED_TRACE (stopFirst ? "seek while stopped" : "seek while playing");
        auto processor = makeProcessor (true);
        processor->prepareToPlay (kRate, 512);
        setGlobal (*processor, "limiter", 0.0f);
        ASSERT_TRUE (loadRooms (*processor, 0b1u, 0.5));
        processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
        processor->playRequested = true;
        // 50 blocks are 25600 frames, 3550 past the burst, while the 0.5 s room is still ringing.
        for (int block = 0; block < 50; ++block) // the burst and a little of the silence after it
            runBlock (*processor, 512);
        processor->seekRequestSeconds = 2.0;
        if (stopFirst)
        {
            // The block run while stopped takes the seek request and stays at exactly 2 s, so the
            // next block starts there with the rooms still sounding.
            processor->playRequested = false;
            EXPECT_GT (peakFrom (runBlock (*processor, 512), 0), 1e-3f); // the rooms ring out
            EXPECT_DOUBLE_EQ (processor->transportPosition, 2.0 * kRate);
            processor->playRequested = true;
        }
        // Only samples from 23 on are judged, since the earlier ones were already in the output
        // delay before this block.
        const auto after = runBlock (*processor, 512);
        EXPECT_DOUBLE_EQ (processor->transportPosition, 2.0 * kRate + 512);
        if (stopFirst)
            EXPECT_GT (peakFrom (after, 23), 1e-3f);
        else
            EXPECT_LT (peakFrom (after, 23), 1e-6f);
    }
}

TEST (AudioPath, BlocksAllocateNothing)
{
    testsupport::TemporaryFolder folder;
    const auto source = burstSource (folder.path() + "/burst", 3 * 44100, 22050, 0b111111u);
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone, playing, looping, then ringing out" : "plug-in, playing, then passing");
        auto processor = makeProcessor (standalone);
        processor->prepareToPlay (kRate, 512);
        ASSERT_TRUE (loadRooms (*processor, 0b111111u, 0.5));
        processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
        // The loop end is frame 8820, about 17 blocks in, so a jump back falls within the counted
        // blocks of the standalone run.
        processor->loopStartSeconds = 0.1;
        processor->loopEndSeconds = 0.2;
        processor->playRequested = true;
        // The standalone run plays by `playRequested` and the plug-in run by this play head;
        // setting both lets one loop serve the two.
        TestPlayHead head;
        head.info.setIsPlaying (true);
        processor->setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // One block runs before counting starts, so that anything set up by the first block is not
        // held against the later ones.
        processor->processBlock (buffer, midi);

        testsupport::AllocationCounter counter;
        for (int block = 0; block < 40; ++block)
        {
            // The second half runs stopped, which covers the ringing out and the passing of the
            // input.
            if (block == 20)
            {
                processor->playRequested = false;
                head.info.setIsPlaying (false);
            }
            head.info.setTimeInSamples (512 * block);
            processor->processBlock (buffer, midi);
            processor->processBlockBypassed (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0u);
        processor->setPlayHead (nullptr);
    }
}

TEST (AudioPath, PrepareAndReleaseAreRecorded)
{
    struct Case { const char* name; bool standalone; double rate; int block; const char* prepared; };
    const Case cases[] = {
        { "standalone", true, 48000, 256, "D 0x0103 48000 256 0 2 0 0" },
        { "plug-in", false, 44100, 1024, "D 0x0103 44100 1024 2 2 0 0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor (c.standalone);
        // Taken after the processor is made, so that records from its construction are left out.
        const auto sequence = processortest::nextSequence();
        processor->prepareToPlay (c.rate, c.block);
        processor->releaseResources();
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0103), std::vector<std::string> { c.prepared });
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0104), std::vector<std::string> { "D 0x0104" });
        // Releasing leaves the processor marked as prepared and keeps its block size.
        EXPECT_TRUE (processor->prepared);
        EXPECT_EQ (processor->blockSize, c.block);
    }
}

TEST (AudioPath, BypassPassesTheInputWithTheSameDelayAndNoLimiting)
{
    auto processor = makeProcessor (false);
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference (1) = juce::AudioChannelSet::stereo(); // "Vocals" on
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (kRate, 256);
    juce::AudioBuffer<float> buffer (4, 256);
    // 2.0 is more than the limiter would let through, and the 0.3 on the part bus must be replaced
    // by silence.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, c < 2 ? 2.0f : 0.3f);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);
    for (int i = 0; i < 256; ++i)
    {
        // The delay starts out empty, so the first 23 samples are exactly zero.
        ASSERT_EQ (buffer.getSample (0, i), i < 23 ? 0.0f : 2.0f);
        ASSERT_EQ (buffer.getSample (1, i), i < 23 ? 0.0f : 2.0f);
        ASSERT_EQ (buffer.getSample (2, i), 0.0f); // the part bus gets nothing
        ASSERT_EQ (buffer.getSample (3, i), 0.0f);
    }
}

TEST (AudioPath, AnEnabledPartBusReceivesThatPartsWholeOutput)
{
    testsupport::TemporaryFolder folder;
    auto processor = makeProcessor (false);
    auto layout = processor->getBusesLayout();
    layout.outputBuses.getReference (1) = juce::AudioChannelSet::stereo(); // "Vocals"
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (kRate, 512);
    setGlobal (*processor, "limiter", 0.0f);
    // The burst fills the whole second, so the vocals sound throughout the eight blocks.
    processor->session.source.publish (burstSource (folder.path() + "/burst", 44100, 44100));
    TestPlayHead head;
    head.info.setIsPlaying (true);
    processor->setPlayHead (&head);
    juce::MidiBuffer midi;
    float loudest = 0;
    for (int block = 0; block < 8; ++block)
    {
        // Each block continues where the last one ended, so the host's timeline has no jumps.
        head.info.setTimeInSamples (512 * block);
        juce::AudioBuffer<float> buffer (4, 512);
        buffer.clear();
        processor->processBlock (buffer, midi);
        // Only the vocals sound, so once the output level's 20 ms ramp is over the main output is the
        // vocals' whole output, both delayed alike.
        for (int i = 0; i < 512 && block >= 2; ++i)
        {
            ASSERT_NEAR (buffer.getSample (2, i), buffer.getSample (0, i), 1e-6f) << block << " " << i;
            ASSERT_NEAR (buffer.getSample (3, i), buffer.getSample (1, i), 1e-6f) << block << " " << i;
        }
        loudest = std::max (loudest, buffer.getMagnitude (2, 0, 512));
    }
    // Two silent buses would also agree with each other; this makes sure that something was heard.
    EXPECT_GT (loudest, 0.05f);
    processor->setPlayHead (nullptr);
}
