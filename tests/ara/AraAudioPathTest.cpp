/*
 * Checks what SonavelProcessor does with audio blocks while it is bound to an ARA document, using
 * renderers whose output can be computed from the host position. BoundProcessor builds the
 * processor in a chosen shape, binds it, prepares it and feeds it blocks through a test play head.
 * The playback renderer writes signalAt() for the position it is given, so a sample from the wrong
 * place shows up as a wrong value. Both renderers also note their calls in `renderLog`. That log,
 * `noting` and `logRate` are shared by all tests here, so a test must clear or restore what it
 * relies on.
 */
#include "ara/SonavelDocumentController.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/PlaybackRegion.h"
#include "ara/host/PlaybackRenderer.h"
#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Roles = rev::ara::ProcessorExtension::Roles;
using PositionInfo = juce::AudioPlayHead::PositionInfo;
constexpr auto vst3 = juce::AudioProcessor::wrapperType_VST3;
constexpr auto aax = juce::AudioProcessor::wrapperType_AAX;

/** What the test renderers were asked to render, in order: kind, position in samples, position in
    seconds as samples ("-" when unknown), frames, "rt" or "offline". */
std::vector<std::string> renderLog;
// Off while allocations are counted, since building the log strings would itself allocate inside
// the counted block.
bool noting = true;
// Set by the BoundProcessor made last. With two alive at different rates, only the later one's
// seconds would be logged as the right sample.
double logRate = 44100.0;

void noteRender (const char* kind, const juce::AudioBuffer<float>& buffer, rev::ara::Realtime realtime,
                 const PositionInfo& position)
{
    if (! noting)
        return;
    const auto seconds = position.getTimeInSeconds();
    // Seconds are turned back into samples and rounded, so both forms of the position can be
    // compared: 512 samples at 44100 Hz come back as 512, giving "playback 512 512 300 rt" for 300
    // frames. An unknown sample position is logged as -1.
    renderLog.push_back (std::string (kind) + " " + std::to_string (position.getTimeInSamples().orFallback (-1)) + " "
                         + (seconds ? std::to_string (std::llround (*seconds * logRate)) : std::string ("-")) + " "
                         + std::to_string (buffer.getNumSamples()) + (realtime == rev::ara::Realtime::yes ? " rt" : " offline"));
}

/** The test signal at host sample `sample`: a sawtooth of 997 samples, opposite on the right. */
float signalAt (std::int64_t sample, int channel, float amplitude)
{
    // The second modulo keeps negative samples in range: -1 gives -1 + 997 = 996, the last step of
    // the sawtooth. The phase runs from -0.5 to just under 0.5, so the peak is half the amplitude.
    const auto phase = static_cast<float> (((sample % 997) + 997) % 997) / 997.0f - 0.5f;
    return (channel == 0 ? amplitude : -amplitude) * phase;
}

/** A renderer of the layer that counts its preparations and releases. */
template <typename Layer>
struct CountingRenderer : Layer
{
    using Layer::Layer;

    // Counted in the layer's own hooks, so the numbers show what reached the renderer and not what
    // the test called on the processor.
    int preparations = 0;
    int releases = 0;

protected:
    void didPrepareToPlay() override { ++preparations; }
    void willReleaseResources() override { ++releases; }
};

/** Renders the test signal from the position it is given (from 0 where none is given). */
struct SignalPlaybackRenderer : CountingRenderer<rev::ara::PlaybackRenderer>
{
    using CountingRenderer::CountingRenderer;

    // Gives peaks of 0.4, far enough below full scale for tests to compare output samples exactly.
    // The limiter test raises it to 4.0.
    float amplitude = 0.8f;

protected:
    bool renderBlock (juce::AudioBuffer<float>& buffer, rev::ara::Realtime realtime, const PositionInfo& position) noexcept override
    {
        // Logged before the fallback to 0 below, so a missing position still shows as -1 in the
        // log.
        noteRender ("playback", buffer, realtime, position);
        const auto start = position.getTimeInSamples().orFallback (0);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, signalAt (start + i, channel, amplitude));
        return true;
    }
};

/** Notes its blocks and leaves them as they are. */
struct NotingEditorRenderer : CountingRenderer<rev::ara::EditorRenderer>
{
    using CountingRenderer::CountingRenderer;

protected:
    bool renderBlock (juce::AudioBuffer<float>& buffer, rev::ara::Realtime realtime, const PositionInfo& position) noexcept override
    {
        // As the buffer is not written, what comes out is the playback renderer's audio, or the
        // host's input where there is no playback renderer. The limiter test depends on the
        // latter.
        noteRender ("editor", buffer, realtime, position);
        return true;
    }
};

/** Sonavel's document controller with the test renderers; every region's tail lasts as long as the
    region plays. */
struct ControllerWithTestRenderers : rev::SonavelDocumentController
{
    using rev::SonavelDocumentController::SonavelDocumentController;

protected:
    std::unique_ptr<rev::ara::PlaybackRenderer> makePlaybackRenderer() override
    {
        return std::make_unique<SignalPlaybackRenderer> (*this);
    }
    std::unique_ptr<rev::ara::EditorRenderer> makeEditorRenderer() override
    {
        return std::make_unique<NotingEditorRenderer> (*this);
    }
    rev::ara::HeadAndTail headAndTailOf (const rev::ara::PlaybackRegion& region) const override
    {
        // A region 2.25 s long reports a tail of 2.25 s, which lets a test choose tails by
        // choosing durations.
        return { 0.0, region.getDurationInPlayback() };
    }
};

const rev::ara::Factory& testRenderersFactory()
{
    // Made on first use and kept for the whole run, so every BoundProcessor's host gets the same
    // factory object.
    static const rev::ara::Factory factory {
        "Sonavel",
        [] (rev::ara::HostInterface& host, const juce::String& name) -> std::unique_ptr<rev::ara::DocumentController> {
            return std::make_unique<ControllerWithTestRenderers> (host, name);
        }
    };
    return factory;
}

/** A processor of `wrapper` bound with `roles` to a document of the test renderers, in the shape
    that SONAVEL_ARA_HOST_SHAPE names, and prepared for `rate` and `block`. */
struct BoundProcessor
{
    BoundProcessor (const char* shape, juce::AudioProcessor::WrapperType wrapper, Roles roles, double rate = 44100.0,
                    int block = 512, bool streams = false)
    {
        // Both variables are set before the processor is constructed, so they are in place
        // whenever it reads them.
        environment.set ("SONAVEL_ARA_HOST_SHAPE", shape);
        environment.set ("SONAVEL_ARA_STREAMS", streams ? "1" : "0");
        // JUCE gives this type to the next processor constructed. It is put back to undefined
        // straight afterwards so that a processor made later does not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<SonavelProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayHead (&playHead);
        // Binding comes before prepareToPlay() so that the renderers exist when the processor is
        // prepared and are prepared along with it.
        host.bind (*processor, roles);
        this->rate = rate;
        logRate = rate;
        processor->prepareToPlay (rate, block);
    }

    // The processor must go before the play head, host and environment it was given. The order of
    // the members gives the same result, so keep `processor` declared after them.
    ~BoundProcessor() { processor.reset(); }

    /** One block of `n` frames at host sample `position` (no position at all when negative); the
        host's input is the test signal at `inputAmplitude`. */
    juce::AudioBuffer<float> block (int n, std::int64_t position, bool playing = true)
    {
        // A negative position is still written to the info below and still used for the input
        // signal; this flag is what withholds it from the processor.
        playHead.none = position < 0;
        playHead.info.setIsPlaying (playing);
        playHead.info.setTimeInSamples (position);
        playHead.info.setTimeInSeconds (static_cast<double> (position) / rate);
        juce::AudioBuffer<float> buffer (2, n);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < n; ++i)
                buffer.setSample (channel, i, signalAt (position + i, channel, inputAmplitude));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Call these only on a processor bound with the matching role, as the renderer is dereferenced
    // directly. A renderer of another type throws std::bad_cast.
    SignalPlaybackRenderer& playback() { return dynamic_cast<SignalPlaybackRenderer&> (*processor->getPlaybackRenderer()); }
    NotingEditorRenderer& editor() { return dynamic_cast<NotingEditorRenderer&> (*processor->getEditorRenderer()); }
    ControllerWithTestRenderers& controller() { return host.controllerAs<ControllerWithTestRenderers>(); }

    testsupport::ScopedEnvironment environment;
    testsupport::AraTestHost host { testRenderersFactory() };
    audiopath::TestPlayHead playHead;
    std::unique_ptr<SonavelProcessor> processor;
    double rate = 44100.0;
    // Zero makes the host's input silent, so by default whatever is heard comes from the playback
    // renderer.
    float inputAmplitude = 0.0f;
};

/** Channels 0 and 1 of `blocks`, one after the other. */
std::vector<std::vector<float>> joined (const std::vector<juce::AudioBuffer<float>>& blocks)
{
    // Joining removes the block borders, so two runs can be compared sample by sample across them.
    std::vector<std::vector<float>> channels (2);
    for (const auto& block : blocks)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
                channels[(size_t) channel].push_back (block.getSample (channel, i));
    return channels;
}

// Compares the whole log, so an extra render, a missing one or a swapped order fails as surely as
// a wrong position. Where both roles are bound, the playback renderer comes first for each block.
TEST (AraAudioPath, RenderersGetTheBlocksInOrderAtTheHostPositions)
{
    struct Case
    {
        const char* name;
        const char* shape;
        juce::AudioProcessor::WrapperType wrapper;
        Roles roles;
        bool offline, streams;
        std::vector<std::pair<std::int64_t, int>> blocks;   // host position, frames
        std::vector<std::string> log;
    };
    // In the AAX cases the look-ahead is 23 samples. A block at 0 first renders 23 frames at 0,
    // then its own 512 at 23; the next block, at 512, continues at 535. After blocks of 64 at 100
    // and 164 the host is expected at 228, so 9000 is a jump and renders 23 frames there before
    // going on at 9023. Without a position each block counts as being at 0, so the second one
    // jumps back and pre-rolls again.
    const Case cases[] = {
        { "both renderers", "renderers", vst3, { true, true, false }, false, false, { { 0, 512 }, { 512, 300 } },
          { "playback 0 0 512 rt", "editor 0 0 512 rt", "playback 512 512 300 rt", "editor 512 512 300 rt" } },
        { "offline", "renderers", vst3, { true, true, false }, true, false, { { 1000, 256 } },
          { "playback 1000 1000 256 offline", "editor 1000 1000 256 offline" } },
        { "editor renderer only", "insert", vst3, { false, true, false }, false, false, { { 44100, 128 } },
          { "editor 44100 44100 128 rt" } },
        { "editor renderer only, the host streams", "insert", vst3, { false, true, false }, false, true, { { 300, 128 } },
          { "editor 300 300 128 rt" } },
        { "no play head position", "renderers", vst3, { true, false, false }, false, false, { { -1, 64 } },
          { "playback -1 - 64 rt" } },
        { "AAX: a pre-roll of 23 at the start, then 23 ahead", "", aax, { true, true, false }, false, false,
          { { 0, 512 }, { 512, 512 } },
          { "playback 0 0 23 rt", "editor 0 0 23 rt", "playback 23 23 512 rt", "editor 23 23 512 rt",
            "playback 535 535 512 rt", "editor 535 535 512 rt" } },
        { "AAX: a jump pre-rolls again", "", aax, { true, false, false }, false, false, { { 100, 64 }, { 164, 64 }, { 9000, 64 } },
          { "playback 100 100 23 rt", "playback 123 123 64 rt", "playback 187 187 64 rt", "playback 9000 9000 23 rt",
            "playback 9023 9023 64 rt" } },
        { "AAX without a position renders at 0", "", aax, { true, false, false }, false, false, { { -1, 32 }, { -1, 32 } },
          { "playback 0 0 23 rt", "playback 23 23 32 rt", "playback 0 0 23 rt", "playback 23 23 32 rt" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundProcessor bound (c.shape, c.wrapper, c.roles, 44100.0, 512, c.streams);
        // Makes sure the environment variable reached the processor; otherwise the streaming case
        // would only repeat the one before it.
        ASSERT_EQ (bound.processor->hostStreams, c.streams);
        bound.processor->setNonRealtime (c.offline);
        renderLog.clear();
        for (const auto& [position, frames] : c.blocks)
            bound.block (frames, position);
        EXPECT_EQ (renderLog, c.log);
    }
}

// Runs warmed-up processors through steady blocks and jumps, and adds up the allocations and frees
// made inside processBlock().
TEST (AraAudioPath, BoundBlocksNeitherAllocateNorFree)
{
    struct Case
    {
        const char* name;
        const char* shape;
        juce::AudioProcessor::WrapperType wrapper;
        Roles roles;
        bool streams;
    };
    const Case cases[] = {
        { "renderers shape", "renderers", vst3, { true, true, false }, false },
        { "AAX with jumps", "", aax, { true, true, false }, false },
        { "editor renderer only", "insert", vst3, { false, true, false }, false },
        { "editor renderer only, the host streams", "insert", vst3, { false, true, false }, true },
    };
    noting = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundProcessor bound (c.shape, c.wrapper, c.roles, 44100.0, 512, c.streams);
        // One buffer serves all blocks. BoundProcessor::block() is not used here because it
        // creates its buffer within the call, which would be counted too.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        bound.processor->processBlock (buffer, midi);   // the first block may size what the host changed
        std::size_t allocations = 0, frees = 0;
        // 512 follows on from 0 and 1024 from 512, while 90000 and the return to 512 are jumps.
        // The AAX case thus passes through both the steady path and the pre-roll.
        for (const std::int64_t position : { 0, 512, 90000, 512, 1024 })
        {
            bound.playHead.info.setTimeInSamples (position);
            // Lives for one block only, so neither moving the play head nor the expectations after
            // the loop are counted.
            testsupport::AllocationCounter counter;
            bound.processor->processBlock (buffer, midi);
            allocations += counter.count();
            frees += counter.frees();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (frees, 0u);
    }
    // The flag is shared, and a later test that compares the log would find it empty.
    noting = true;
}

TEST (AraAudioPath, BoundBlocksPublishTheRenderTimeAndTheHostsTransport)
{
    BoundProcessor bound ("renderers", vst3, { true, false, false });
    // Zero stands for no block rendered yet.
    EXPECT_EQ (bound.processor->lastRenderMs.load(), 0u);

    const auto before = juce::Time::getMillisecondCounter();
    bound.block (256, 88200, true);
    const auto after = juce::Time::getMillisecondCounter();
    const auto stamp = bound.processor->lastRenderMs.load();
    EXPECT_NE (stamp, 0u);
    // The stamp must lie between the two clock readings. Since 0 is taken as "never", a reading of
    // 0 is expected to be published as 1, hence the max on both bounds.
    EXPECT_GE (stamp, std::max (before, 1u));
    EXPECT_LE (stamp, std::max (after, 1u));
    EXPECT_TRUE (bound.processor->isPlaying.load());
    // 88200 samples at 44100 Hz are 2.0 s; the 22050 below are 0.5 s.
    EXPECT_DOUBLE_EQ (bound.processor->hostSeconds.load(), 2.0);

    bound.block (256, 22050, false);
    EXPECT_FALSE (bound.processor->isPlaying.load());
    EXPECT_DOUBLE_EQ (bound.processor->hostSeconds.load(), 0.5);

    // block() says "playing" by default, so a false here also shows that the play head's other
    // values are not picked up without a position.
    bound.block (256, -1);   // no position: the last transport stays
    EXPECT_FALSE (bound.processor->isPlaying.load());
    EXPECT_DOUBLE_EQ (bound.processor->hostSeconds.load(), 0.5);
    EXPECT_NE (bound.processor->lastRenderMs.load(), 0u);
}

// Feeds the same blocks to a VST3 processor, which delays its output and reports that as latency,
// and to an AAX one, which renders ahead and reports none. Both outputs must be the same audio,
// shifted by the look-ahead.
TEST (AraAudioPath, AaxRendersAheadSoTheSameAudioComesEarlierWithoutLatency)
{
    struct Case
    {
        double rate;
        int lookAhead;
    };
    for (const auto& c : { Case { 44100.0, 23 }, Case { 48000.0, 25 } })
    {
        SCOPED_TRACE (c.rate);
        BoundProcessor plain ("renderers", vst3, { true, false, false }, c.rate);
        BoundProcessor ahead ("", aax, { true, false, false }, c.rate);
        EXPECT_EQ (plain.processor->getLatencySamples(), c.lookAhead);
        EXPECT_EQ (ahead.processor->getLatencySamples(), 0);

        constexpr std::int64_t start = 5000;
        std::vector<juce::AudioBuffer<float>> plainBlocks, aheadBlocks;
        std::int64_t position = start;
        // The blocks of 7 and 1 are shorter than the look-ahead, so the samples held back must
        // carry over more than one block. Together they make 1512 samples.
        for (const int frames : { 512, 480, 7, 512, 1 })
        {
            plainBlocks.push_back (plain.block (frames, position));
            aheadBlocks.push_back (ahead.block (frames, position));
            position += frames;
        }
        const auto late = joined (plainBlocks);
        const auto early = joined (aheadBlocks);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& l = late[(size_t) channel];
            const auto& e = early[(size_t) channel];
            // At 44100 Hz sample 0 of the early output must equal sample 23 of the late one. The
            // last 23 early samples have no partner, so 1489 are compared.
            for (size_t i = 0; i + (size_t) c.lookAhead < l.size(); ++i)
                ASSERT_EQ (e[i], l[i + (size_t) c.lookAhead]) << "channel " << channel << " sample " << i;
            // The comparison above would also pass if both outputs were wrong in the same way, so
            // the early one is checked against the signal at the host's own position too.
            for (size_t i = 0; i < e.size(); ++i)
                ASSERT_EQ (e[i], signalAt (start + (std::int64_t) i, channel, 0.8f)) << "channel " << channel << " sample " << i;
        }
    }
}

// Each sample must belong to the position the host gave for its block. Without a new pre-roll, the
// first samples after a jump would still be those held back from the old place.
TEST (AraAudioPath, AfterAHostJumpTheFirstBlockIsTheRenderAtTheNewPlace)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::int64_t, int>> blocks;   // host position, frames
    };
    // The loop case expects 828 after a block of 128 at 700 but gets 700 again, so every block is
    // a jump. In the short case the jump to 4000 comes after only 15 frames, fewer than the
    // look-ahead. The last case expects 64 and gets 65: a gap of a single sample counts as a jump
    // as well.
    const Case cases[] = {
        { "forward", { { 0, 256 }, { 256, 256 }, { 30000, 256 }, { 30256, 256 } } },
        { "back", { { 20000, 256 }, { 20256, 256 }, { 100, 256 }, { 356, 256 } } },
        { "a loop back to its start every block", { { 700, 128 }, { 700, 128 }, { 700, 128 } } },
        { "blocks shorter than the look-ahead", { { 0, 5 }, { 5, 5 }, { 10, 5 }, { 4000, 5 }, { 4005, 20 } } },
        { "one sample ahead of where it was expected", { { 0, 64 }, { 65, 64 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundProcessor bound ("", aax, { true, false, false });
        for (const auto& [position, frames] : c.blocks)
        {
            const auto block = bound.block (frames, position);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ (block.getSample (channel, i), signalAt (position + i, channel, 0.8f))
                        << "block at " << position << " channel " << channel << " sample " << i;
        }
    }
}

TEST (AraAudioPath, TheLimiterOfTheRenderersShapeIsTheControllers)
{
    // Peaks of 2.0 reach the output stage: from the playback renderer, or from the host's input that
    // an editor renderer leaves in place.
    struct Case
    {
        const char* name;
        const char* shape;
        Roles roles;
        bool controllerSwitch;
        bool limiterParameter;
        bool limited;
        bool controllersMeter;
    };
    // The controller's switch and the parameter are set to opposite values in every case, so a
    // processor that listened to the wrong one would fail. The insert shape follows the parameter
    // and its own meter, the renderers shape the controller's.
    const Case cases[] = {
        { "renderers shape, the controller's switch on", "renderers", { true, false, false }, true, false, true, true },
        { "renderers shape, the controller's switch off", "renderers", { true, false, false }, false, true, false, true },
        { "insert shape, the parameter on", "insert", { false, true, false }, false, true, true, false },
        { "insert shape, the parameter off", "insert", { false, true, false }, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundProcessor bound (c.shape, vst3, c.roles);
        auto& controller = bound.controller();
        EXPECT_TRUE (controller.limiterSwitch().load());
        // A meter reads 2.0 until a block writes to it. A written one is at most 1.0, which is how
        // the checks below tell the used meter from the untouched one.
        EXPECT_EQ (controller.limiterMeter().load(), 2.0f);
        EXPECT_EQ (bound.processor->limiterSwitchSource, c.controllersMeter ? &controller.limiterSwitch() : nullptr);
        controller.limiterSwitch() = c.controllerSwitch;
        audiopath::setGlobal (*bound.processor, "limiter", c.limiterParameter ? 1.0f : 0.0f);
        // An amplitude of 4.0 peaks at 2.0. Only a bound playback renderer can be given it; the
        // input is set in all cases, and that renderer overwrites it.
        if (c.roles.playbackRenderer)
            bound.playback().amplitude = 4.0f;
        bound.inputAmplitude = 4.0f;

        float peak = 0.0f;
        // Sixteen blocks cover 8192 samples, a little over eight periods of the sawtooth, so its
        // peaks come round repeatedly.
        for (std::int64_t position = 0; position < 8192; position += 512)
            peak = std::max (peak, audiopath::peakFrom (bound.block (512, position), 0));
        // Keeps silence from passing as limited output.
        EXPECT_GT (peak, 0.9f);
        EXPECT_EQ (peak < 1.0f, c.limited) << peak;   // unlimited peaks are 2.0

        auto& used = c.controllersMeter ? controller.limiterMeter() : bound.processor->limiterGain;
        auto& untouched = c.controllersMeter ? bound.processor->limiterGain : controller.limiterMeter();
        EXPECT_EQ (untouched.load(), 2.0f);
        // Bringing 2.0 under 1.0 takes a gain of about a half, well below the 0.9 mark; without
        // limiting the meter stays at or above it.
        EXPECT_EQ (used.load() < 0.9f, c.limited) << used.load();
        EXPECT_LE (used.load(), 1.0f);
    }
}

TEST (AraAudioPath, BoundTailIsTheLongestTheControllerReportsForThePlaybackRegions)
{
    struct Case
    {
        const char* name;
        Roles roles;
        std::vector<double> regionSeconds;   // each region's duration, and so its tail
        double tail;
    };
    // The first case has its longest region in the middle, so neither the first nor the last would
    // do, and a sum would give 3.75. In the last case the 3 s region belongs to no playback
    // renderer and must not count.
    const Case cases[] = {
        { "three regions", { true, false, false }, { 0.5, 2.25, 1.0 }, 2.25 },
        { "one region", { true, true, false }, { 0.75 }, 0.75 },
        { "no regions", { true, false, false }, {}, 0.0 },
        { "editor renderer only", { false, true, false }, { 3.0 }, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundProcessor bound ("renderers", vst3, c.roles);
        std::vector<rev::ara::PlaybackRegion*> regions;
        bound.host.edit ([&] {
            // Four seconds of audio, longer than the longest region used here.
            auto& source = bound.host.addSource ({ std::vector<float> (44100 * 4, 0.1f) }, 44100.0, juce::String ("Clip"));
            auto& modification = bound.host.addModification (source, "m");
            auto& track = bound.host.addTrack ("Track", 0);
            for (const double seconds : c.regionSeconds)
                regions.push_back (&bound.host.addRegion (modification, track, 0.0, seconds, 0.0));
        });
        // The host changes a playback renderer's regions only while it is not prepared.
        bound.processor->releaseResources();
        // Null in the case bound as an editor renderer only, which therefore assigns no regions.
        if (auto* playback = bound.processor->getPlaybackRenderer())
            for (auto* region : regions)
                playback->addPlaybackRegion (*region);
        bound.processor->prepareToPlay (44100.0, 512);
        EXPECT_DOUBLE_EQ (bound.processor->getTailLengthSeconds(), c.tail);
        // The regions are taken off again before `bound` and its document go, and by the same rule
        // only after the renderer is released.
        bound.processor->releaseResources();
        if (auto* playback = bound.processor->getPlaybackRenderer())
            for (auto* region : regions)
                playback->removePlaybackRegion (*region);
    }
}

TEST (AraAudioPath, RenderersArePreparedAndReleasedWithTheProcessor)
{
    BoundProcessor bound ("renderers", vst3, { true, true, false }, 48000.0, 256);
    auto& playback = bound.playback();
    auto& editor = bound.editor();
    // The casts give both pointers the common base type, which the braced list needs.
    for (rev::ara::Renderer* renderer : { (rev::ara::Renderer*) &playback, (rev::ara::Renderer*) &editor })
    {
        EXPECT_TRUE (renderer->isPrepared());
        EXPECT_EQ (renderer->getSampleRate(), 48000.0);
        EXPECT_EQ (renderer->getMaximumBlockSize(), 256);
        EXPECT_EQ (renderer->getChannelCount(), 2);
    }
    // Exactly one: the preparation made in BoundProcessor's constructor.
    EXPECT_EQ (playback.preparations, 1);
    EXPECT_EQ (editor.preparations, 1);

    bound.processor->releaseResources();
    EXPECT_FALSE (playback.isPrepared());
    EXPECT_FALSE (editor.isPrepared());
    EXPECT_EQ (playback.releases, 1);
    EXPECT_EQ (editor.releases, 1);

    // Prepares the same renderer objects again, now with another rate and block size. The values
    // must be the new ones and the count must go up by one, not start afresh.
    bound.processor->prepareToPlay (44100.0, 1024);
    EXPECT_EQ (playback.getMaximumBlockSize(), 1024);
    EXPECT_EQ (editor.getSampleRate(), 44100.0);
    EXPECT_EQ (playback.preparations, 2);
}

} // namespace
