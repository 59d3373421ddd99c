#include "processor/ParameterLayout.h"
#include "scene/PartParam.h"
#include "tests/processor/LiveModeFixture.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using processortest::LiveMode;
using processortest::setPlainValue;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
// The room engine's end-to-end tolerance: 1e-4 of the peak (the input peaks at 0.5).
constexpr float tolerance = 0.5e-4f;

/** A plug-in in Live mode with the identity model loaded and prepared, the Live part's new room off,
    rendering offline or in real time. */
std::unique_ptr<SonavelProcessor> preparedLive (bool offline)
{
    auto processor = processortest::livePlugIn();
    setPlainValue (*processor, processor->session.options.stem, rev::PartRow::roomOn, 0.0f);
    processor->setNonRealtime (offline);
    processor->prepareToPlay (rate, block);
    processor->updateLiveDereverb();
    return processor;
}

/** Noise at half scale (below the limiter) for the two input channels, `length` samples each. */
std::array<std::vector<float>, 2> stereoNoise (int length)
{
    std::array<std::vector<float>, 2> noise { testsupport::whiteNoise (length, 11), testsupport::whiteNoise (length, 12) };
    for (auto& channel : noise)
        for (auto& x : channel)
            x *= 0.5f;
    return noise;
}

/** Plays the input's block at `start` through the processor; returns the block's output. */
juce::AudioBuffer<float> playBlock (SonavelProcessor& processor, const std::array<std::vector<float>, 2>& input, int start)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    buffer.clear();
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, input[static_cast<std::size_t> (channel)].data() + start, block);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

/** The lag in [from, to] at which `output` correlates best with `input` over [start, end). */
int bestLag (const std::vector<float>& output, const std::vector<float>& input, int start, int end, int from, int to)
{
    int best = from;
    double bestSum = -1.0;
    for (int lag = from; lag <= to; ++lag)
    {
        double sum = 0.0;
        for (int t = start; t < end; ++t)
            sum += static_cast<double> (output[static_cast<std::size_t> (t)]) * input[static_cast<std::size_t> (t - lag)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST_F (LiveMode, OfflineTheOutputIsTheInputDelayedByTheReportedLatency)
{
    writeModel();
    auto processor = preparedLive (true);
    ASSERT_TRUE (processor->liveRequested.load());
    const int latency = processor->getLatencySamples();
    EXPECT_EQ (latency, processor->liveDereverb.latency.load() + 23);
    EXPECT_EQ (latency, 11776 + 23);

    const int length = 96 * block * 2;
    const auto input = stereoNoise (length);
    std::array<std::vector<float>, 2> output;
    int settledFrom = -1;
    float loudestRoom = 0.0f;
    for (int start = 0; start + block <= length; start += block)
    {
        const auto played = playBlock (*processor, input, start);
        for (int channel = 0; channel < 2; ++channel)
            output[static_cast<std::size_t> (channel)].insert (output[static_cast<std::size_t> (channel)].end(),
                                                              played.getReadPointer (channel), played.getReadPointer (channel) + block);
        if (! processor->liveActive)
            continue;
        // Every block is drained: nothing waits in the input ring and nothing is owed.
        EXPECT_EQ (processor->liveDereverb.inputRing.held(), 0) << start;
        EXPECT_EQ (processor->liveDereverb.owedSamples, 0) << start;
        loudestRoom = std::max (loudestRoom, processor->liveRoom.getMagnitude (0, block));
        if (settledFrom < 0 && processor->modeFadeState == SonavelProcessor::fadeIdle)
            settledFrom = start + block;
    }
    ASSERT_GT (settledFrom, 0);
    EXPECT_EQ (processor->liveDereverb.underrunCount.load(), 0);
    std::printf ("loudest Live room: %g\n", static_cast<double> (loudestRoom));
    EXPECT_LT (loudestRoom, tolerance);

    // Out, the hold and in: 882 + 3528 + the Live latency + 882 samples, in whole blocks.
    EXPECT_LE (settledFrom, 882 + 3528 + 11776 + 882 + 3 * block);
    const int from = settledFrom + latency;
    ASSERT_LT (from + 8192, length);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        const auto& in = input[static_cast<std::size_t> (channel)];
        const auto& out = output[static_cast<std::size_t> (channel)];
        EXPECT_EQ (bestLag (out, in, from, from + 8192, latency - 64, latency + 64), latency);
        float worst = 0.0f;
        for (int t = settledFrom; t < length; ++t)
            worst = std::max (worst, std::abs (out[static_cast<std::size_t> (t)] - in[static_cast<std::size_t> (t - latency)]));
        std::printf ("largest difference from the delayed input: %g\n", static_cast<double> (worst));
        EXPECT_LT (worst, tolerance);
    }
}

TEST_F (LiveMode, InRealTimeTheDeReverbSettlesAndThenCountsNoUnderrun)
{
    writeModel();
    auto processor = preparedLive (false);
    ASSERT_TRUE (processor->liveRequested.load());
    auto& dereverb = processor->liveDereverb;
    // One worker count is all this machine would try, so the tuning measured nothing and left the
    // de-reverb settled; start the settling that a measured tuning leaves behind.
    for (int wait = 0; wait < 2000 && dereverb.tuneOutcome.load() == 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_EQ (dereverb.tuneOutcome.load(), 4);
    ASSERT_FALSE (dereverb.settling.load());
    dereverb.settling = true;

    // The device: blocks at their real duration, for windows of a second and a half after the
    // de-reverb has settled (at most sixteen seconds in all). The machine is shared: a window with an
    // underrun is followed by another, up to three, and one clean window passes.
    const auto input = stereoNoise (block * 64);
    const std::int64_t window = static_cast<std::int64_t> (1.5 * rate / block);
    std::int64_t settledAt = -1, windowStart = -1, blocks = 0;
    int windows = 0;
    bool cleanWindow = false;
    std::thread device ([&]
    {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));
        auto next = std::chrono::steady_clock::now();
        for (; blocks < static_cast<std::int64_t> (16.0 * rate / block); ++blocks)
        {
            playBlock (*processor, input, static_cast<int> (blocks % 64) * block);
            if (settledAt < 0 && processor->liveActive && ! dereverb.settling.load() && ! dereverb.tuning.load())
                settledAt = windowStart = blocks;
            if (windowStart >= 0 && blocks - windowStart >= window)
            {
                ++windows;
                cleanWindow = dereverb.underrunCount.load() == 0;
                if (cleanWindow || windows == 3)
                    break;
                dereverb.underrunCount = 0;
                windowStart = blocks;
            }
            // A device that woke more than a block late plays on from now rather than rushing
            // blocks out to catch up.
            next += period;
            next = std::max (next, std::chrono::steady_clock::now() - period);
            std::this_thread::sleep_until (next);
        }
    });
    device.join();

    ASSERT_GE (settledAt, 0) << "never settled in " << blocks << " blocks";
    std::printf ("settled after %lld blocks; %d window(s) of %lld blocks\n", static_cast<long long> (settledAt), windows,
                 static_cast<long long> (window));
    EXPECT_TRUE (cleanWindow) << "an underrun in each of " << windows << " windows after settling";
    if (cleanWindow)
        EXPECT_GE (dereverb.onTimeBlocks.load(), window - 1);
}
