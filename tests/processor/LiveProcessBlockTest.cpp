// The whole per-block path in Live mode as a host drives it: under the allocation counter, while the
// mode switches under a running audio thread, with two instances at once, and with blocks longer
// than the host announced.
#include "scene/PartParam.h"
#include "tests/processor/LiveModeFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using processortest::LiveMode;
using processortest::setPlainValue;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr float tolerance = 0.5e-4f;

/** A Live plug-in with the identity model, prepared for `announced` frames, its Live part's new
    room off, its mode fade already done. */
std::unique_ptr<SonavelProcessor> liveProcessor (bool offline, int announced = block)
{
    auto processor = processortest::livePlugIn();
    setPlainValue (*processor, processor->session.options.stem, rev::PartRow::roomOn, 0.0f);
    processor->setNonRealtime (offline);
    processor->prepareToPlay (rate, announced);
    processor->updateLiveDereverb();
    return processor;
}

/** Noise at half scale for two channels, `length` samples each, from `seed`. */
std::array<std::vector<float>, 2> noise (int length, unsigned seed)
{
    std::array<std::vector<float>, 2> channels { testsupport::whiteNoise (length, seed), testsupport::whiteNoise (length, seed + 1) };
    for (auto& channel : channels)
        for (auto& x : channel)
            x *= 0.5f;
    return channels;
}

/** Plays `input` through the processor in blocks of `frames` and returns the two output channels. */
std::array<std::vector<float>, 2> playAll (SonavelProcessor& processor, const std::array<std::vector<float>, 2>& input,
                                           int frames)
{
    std::array<std::vector<float>, 2> output;
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), frames);
    juce::MidiBuffer midi;
    const int length = static_cast<int> (input[0].size());
    for (int start = 0; start + frames <= length; start += frames)
    {
        buffer.clear();
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input[static_cast<std::size_t> (channel)].data() + start, frames);
        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& out = output[static_cast<std::size_t> (channel)];
            out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + frames);
        }
    }
    return output;
}

/** The largest difference between the output and the input delayed by `latency`, from `from` on. */
float largestDifferenceFromDelayedInput (const std::array<std::vector<float>, 2>& output,
                                         const std::array<std::vector<float>, 2>& input, int latency, int from)
{
    float worst = 0.0f;
    for (std::size_t channel = 0; channel < 2; ++channel)
        for (std::size_t t = static_cast<std::size_t> (from); t < output[channel].size(); ++t)
            worst = std::max (worst, std::abs (output[channel][t] - input[channel][t - static_cast<std::size_t> (latency)]));
    return worst;
}

// Live plays the input delayed by the latency once the switch (out, hold, in) is over.
constexpr int settledFrames = 882 + 3528 + 11776 + 882 + 3 * block;
} // namespace

// From the block after the first, a whole Live block allocates, frees and waits for nothing,
// offline (the host's thread runs the network's steps) and in real time.
TEST_F (LiveMode, ProcessBlockInLiveAllocatesAndWaitsForNothing)
{
    writeModel();
    for (const bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        auto processor = liveProcessor (offline);
        ASSERT_TRUE (processor->liveRequested.load());
        const auto input = noise (block * 64, 3);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        testsupport::AllocationCounter::Counts counted;
        for (int b = 0; b < 64; ++b)
        {
            buffer.clear();
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input[static_cast<std::size_t> (channel)].data() + b * block, block);
            if (b == 0)
            {
                processor->processBlock (buffer, midi);
                continue;
            }
            testsupport::AllocationCounter counter;
            processor->processBlock (buffer, midi);
            counted.allocations += counter.count();
            counted.frees += counter.frees();
            counted.waits += counter.waits();
        }
        EXPECT_TRUE (processor->liveActive);
        EXPECT_EQ (counted.allocations, 0u);
        EXPECT_EQ (counted.frees, 0u);
        EXPECT_EQ (counted.waits, 0u);
    }
}

// A thread plays the audio device while the user switches between Studio and Live again and again
// on the message thread: every block comes out finite, and the last choice (Live) plays the input.
TEST_F (LiveMode, SwitchingStudioAndLiveWhileTheAudioThreadRuns)
{
    writeModel();
    auto processor = liveProcessor (false);
    const auto input = noise (block * 32, 5);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 };
    std::thread device ([&] {
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            const int start = (blocks.load() % 32) * block;
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input[static_cast<std::size_t> (channel)].data() + start, block);
            processor->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        ++nonFinite;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    for (int round = 0; round < 12; ++round)
    {
        processor->session.quality = round % 2 == 0 ? 1 : 0;
        processor->updateLiveDereverb();
        processor->timerCallback();
        const int until = blocks.load() + 8 + round % 3 * 10;
        while (blocks.load() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    processor->session.quality = 0;
    processor->updateLiveDereverb();
    const int until = blocks.load() + 200;
    while (blocks.load() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    done = true;
    device.join();
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_TRUE (processor->liveRequested.load());
    EXPECT_TRUE (processor->liveActive);
}

// Two instances in Live at once (one process, shared services): each plays its own input delayed by
// the latency, with nothing of the other's.
TEST_F (LiveMode, TwoInstancesInLiveEachPlayTheirOwnInput)
{
    writeModel();
    auto first = liveProcessor (true);
    auto second = liveProcessor (true);
    const int latency = first->getLatencySamples();
    ASSERT_EQ (second->getLatencySamples(), latency);
    const int length = 96 * block * 2;
    const auto inputA = noise (length, 21), inputB = noise (length, 41);

    std::array<std::vector<float>, 2> outA, outB;
    std::thread other ([&] { outB = playAll (*second, inputB, block); });
    outA = playAll (*first, inputA, block);
    other.join();

    const int from = settledFrames + latency;
    ASSERT_LT (from + 8192, length);
    EXPECT_LT (largestDifferenceFromDelayedInput (outA, inputA, latency, from), tolerance);
    EXPECT_LT (largestDifferenceFromDelayedInput (outB, inputB, latency, from), tolerance);
}

// A host that hands blocks four times longer than it announced in prepareToPlay: Studio and Live
// play them whole, in step with announced-size blocks, without allocating.
TEST_F (LiveMode, BlocksLongerThanAnnouncedPlayLikeAnnouncedOnes)
{
    writeModel();
    const int length = 96 * block * 2;
    const auto input = noise (length, 61);
    auto reference = liveProcessor (true);
    auto longer = liveProcessor (true);
    const auto expected = playAll (*reference, input, block);

    std::array<std::vector<float>, 2> output;
    juce::AudioBuffer<float> buffer (longer->getTotalNumOutputChannels(), 4 * block);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int start = 0; start + 4 * block <= length; start += 4 * block)
    {
        buffer.clear();
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input[static_cast<std::size_t> (channel)].data() + start, 4 * block);
        {
            testsupport::AllocationCounter counter;
            longer->processBlock (buffer, midi);
            allocations += counter.count();
        }
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& out = output[static_cast<std::size_t> (channel)];
            out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + 4 * block);
        }
    }
    EXPECT_EQ (allocations, 0u);
    // Nothing sized for the announced blocks grew on the audio thread (the framework's buffers come
    // from malloc, which the counter does not see).
    for (const auto* grown : { &longer->hostInput, &longer->liveReference, &longer->liveDry, &longer->liveRoom })
        EXPECT_EQ (grown->getNumSamples(), block);
    const int latency = longer->getLatencySamples();
    const int from = settledFrames + 4 * block + latency;
    EXPECT_LT (largestDifferenceFromDelayedInput (output, input, latency, from), tolerance);
    float worst = 0.0f;
    for (std::size_t channel = 0; channel < 2; ++channel)
        for (std::size_t t = static_cast<std::size_t> (from); t < output[channel].size(); ++t)
            worst = std::max (worst, std::abs (output[channel][t] - expected[channel][t]));
    EXPECT_LT (worst, tolerance);
}
