/*
 * Feeds known signals through rev::OutputStage and checks what comes out against the input shifted
 * by the look-ahead, limited and cleared of non-finite samples. The helper prepares the stage and
 * processes in place, in short blocks, so results depend on state carried from one block to the
 * next. The stage belongs to the calling test, which can therefore read its gain and buffers after
 * the run. Separate tests cover the window sizes, the envelope, reset and single peaks.
 */
#include "processor/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Signal = std::function<float (int channel, int frame)>;

/** Runs `frames` samples of `input` through a stage prepared for `rate` and `channels`, in blocks of
    100, and returns the output. */
juce::AudioBuffer<float> runStage (rev::OutputStage& stage, double rate, int channels, bool limiter, int frames,
                                   const Signal& input)
{
    stage.prepare (rate, channels);
    juce::AudioBuffer<float> all (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            all.setSample (c, i, input (c, i));
    for (int start = 0; start < frames; start += 100)
    {
        // The block owns no samples: it points into `all` at offset `start`, so process()
        // overwrites the input with the output there. std::min shortens the last block, so 777
        // frames run as seven blocks of 100 and one of 77.
        juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), channels, start, std::min (100, frames - start));
        stage.process (block, limiter);
    }
    return all;
}

// Silence while the delay is still empty, then the value: with a delay of 23, frame 22 is 0 and
// frame 23 is the value.
float constantOf (float value, int delay, int frame) { return frame < delay ? 0.0f : value; }
} // namespace

TEST (OutputStage, DelaysScrubsAndLimitsAsTheTableSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float ceiling = 0.993807f;
    // At most 0.499 + 0.3 = 0.799 on channel 3, under the ceiling, so the limiter leaves it alone
    // and only the delay shows. Neighbouring frames differ by at least 0.001, far more than the
    // tolerance, so a delay that is off by one frame fails.
    const auto slope = [] (int channel, int frame) { return 0.001f * static_cast<float> (frame % 500) + 0.1f * static_cast<float> (channel); };
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        bool limiter;
        Signal input;
        Signal expected;
        // The gain held after the last frame: 1 when nothing is limited, otherwise the ceiling
        // divided by the input level, such as 0.993807 / 3 = 0.331269.
        float finalGain;
    };
    // The limited rows expect the ceiling from frame 23 on, the first that carries signal, so the
    // gain must already be down when the loud input leaves the delay. The bad samples enter at
    // frame 5 on both sides and must come out as zeros at 5 + 23 = 28, with their neighbours still
    // at 0.5.
    const Case cases[] = {
        { "0.5 through the limiter", 44100, 2, true, [] (int, int) { return 0.5f; },
          [] (int, int i) { return constantOf (0.5f, 23, i); }, 1.0f },
        { "0.5 with the limiter off", 44100, 2, false, [] (int, int) { return 0.5f; },
          [] (int, int i) { return constantOf (0.5f, 23, i); }, 1.0f },
        { "2.0 comes out at the ceiling", 44100, 2, true, [] (int, int) { return 2.0f; },
          [ceiling] (int, int i) { return constantOf (ceiling, 23, i); }, ceiling / 2.0f },
        { "limiter off keeps 2.0 and gain 1", 44100, 2, false, [] (int, int) { return 2.0f; },
          [] (int, int i) { return constantOf (2.0f, 23, i); }, 1.0f },
        { "a NaN and an infinity become silence", 44100, 2, true,
          [nan] (int c, int i) { return i == 5 ? (c == 0 ? nan : std::numeric_limits<float>::infinity()) : 0.5f; },
          [] (int, int i) { return i == 28 ? 0.0f : constantOf (0.5f, 23, i); }, 1.0f },
        { "a mono buffer is both sides", 44100, 1, true, [] (int, int) { return 2.0f; },
          [ceiling] (int, int i) { return constantOf (ceiling, 23, i); }, ceiling / 2.0f },
        { "further channels delayed, not limited", 44100, 4, true,
          [slope] (int c, int i) { return c < 2 ? 3.0f : slope (c, i); },
          [slope, ceiling] (int c, int i) { return c < 2 ? constantOf (ceiling, 23, i) : (i < 23 ? 0.0f : slope (c, i - 23)); },
          ceiling / 3.0f },
        { "1 kHz: delay of one", 1000, 2, true, [slope] (int c, int i) { return slope (c, i); },
          [slope] (int c, int i) { return i < 1 ? 0.0f : slope (c, i - 1); }, 1.0f },
        { "1 MHz: delay of 501", 1000000, 2, true, [slope] (int c, int i) { return slope (c, i); },
          [slope] (int c, int i) { return i < 501 ? 0.0f : slope (c, i - 501); }, 1.0f },
        { "below 1 kHz counts as 1 kHz", 10, 2, false, [slope] (int c, int i) { return slope (c, i); },
          [slope] (int c, int i) { return i < 1 ? 0.0f : slope (c, i - 1); }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new stage for each case keeps gain and delayed samples from leaking into the next one.
        rev::OutputStage stage;
        const auto out = runStage (stage, c.rate, c.channels, c.limiter, 2000, c.input);
        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < 2000; ++i)
                ASSERT_NEAR (out.getSample (channel, i), c.expected (channel, i), 1e-6f) << "channel " << channel << " frame " << i;
        EXPECT_NEAR (stage.gain, c.finalGain, 1e-6f);
    }
}

TEST (OutputStage, WindowAndLookAheadFollowTheRate)
{
    struct Case { double rate; int windowLength, lookAhead; };
    // In these pairs the look-ahead is half the window, rounded down, plus one: 45 gives 22 + 1 =
    // 23, and 1 gives 0 + 1 = 1.
    for (const auto& c : { Case { 1000, 1, 1 }, Case { 44100, 45, 23 }, Case { 48000, 49, 25 }, Case { 1000000, 1001, 501 } })
    {
        SCOPED_TRACE (c.rate);
        rev::OutputStage stage;
        stage.prepare (c.rate, 2);
        EXPECT_EQ (stage.windowLength, c.windowLength);
        EXPECT_EQ (stage.lookAhead(), c.lookAhead);
        EXPECT_FLOAT_EQ (stage.window[static_cast<size_t> (c.windowLength / 2)], 1.0f); // the peak weight
        // A window of one sample has its peak at index 0, so the check for a small first weight
        // applies only to longer ones.
        if (c.windowLength > 1)
            EXPECT_LT (stage.window[0], 0.1f);
    }
}

TEST (OutputStage, ANanDoesNotRaiseTheEnvelope)
{
    rev::OutputStage stage;
    stage.prepare (44100, 2);
    // With a look-ahead of 23, input frames 10 and 11 leave at frames 33 and 34, so 64 frames are
    // enough to see what became of them.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    block.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 11, std::numeric_limits<float>::infinity());
    stage.process (block, true);
    EXPECT_EQ (stage.envelope, 0.0f);
    EXPECT_EQ (stage.gain, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.getSample (c, i), 0.0f);
}

TEST (OutputStage, ResetRestoresThePreparedState)
{
    rev::OutputStage prepared, used;
    prepared.prepare (48000, 4);
    // Channel 0 ends near a crest, at 1.5 * sin (7.76) or about 1.49, so the gain is still pulled
    // down at the last frame. Four channels make the state behind the further channels differ from
    // its prepared values too.
    runStage (used, 48000, 4, true, 777, [] (int c, int i) { return 1.5f * std::sin (0.01f * static_cast<float> (i * (c + 1))); });
    // Guards the test itself: if the gain were already back at 1, its comparison after the reset
    // would prove nothing.
    ASSERT_LT (used.gain, 1.0f);
    used.reset();
    EXPECT_EQ (used.writeIndex, prepared.writeIndex);
    EXPECT_EQ (used.extraPos, prepared.extraPos);
    EXPECT_EQ (used.gain, prepared.gain);
    EXPECT_EQ (used.envelope, prepared.envelope);
    EXPECT_EQ (used.envelopeHistory, prepared.envelopeHistory);
    EXPECT_EQ (used.delayLeft, prepared.delayLeft);
    EXPECT_EQ (used.delayRight, prepared.delayRight);
    EXPECT_EQ (used.window, prepared.window);
    EXPECT_EQ (used.extraDelay, prepared.extraDelay);
    EXPECT_EQ (used.envelopeRelease, prepared.envelopeRelease);
    EXPECT_EQ (used.gainRelease, prepared.gainRelease);
}

// A lone sample above the ceiling reaches the output half a window after the envelope caught it; the
// window's weight there is below 1, yet the output must still stay at or under the ceiling.
TEST (OutputStage, IsolatedPeaksNeverPassTheCeiling)
{
    struct Case { double rate; float peak; int channel; int at; };
    // Frames 300 and 400 are the first of a block and 99 and 199 the last, so the limiter's
    // reaction has to carry across block borders.
    const Case cases[] = {
        { 44100, 1.2f, 0, 300 }, { 44100, 2.0f, 1, 300 }, { 44100, 8.0f, 0, 300 },
        { 48000, 8.0f, 1, 199 }, { 96000, 2.0f, 0, 400 }, { 1000, 8.0f, 0, 50 },
        { 44100, -8.0f, 0, 99 },  // the last sample of a block of 100
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, peak " << c.peak);
        rev::OutputStage stage;
        const auto out = runStage (stage, c.rate, 2, true, 2000, [&c] (int channel, int i) {
            if (i == c.at && channel == c.channel)
                return c.peak;
            return i % 2 == 0 ? 0.1f : -0.1f;
        });
        // getMagnitude takes absolute values, so the peak of -8 counts as 8. The larger of both
        // sides is used because the peak sits on either one.
        const float highest = std::max (out.getMagnitude (0, 0, 2000), out.getMagnitude (1, 0, 2000));
        // No tolerance is allowed above the ceiling. The background is only 0.1, so a result over
        // 0.9 can come only from the delayed peak.
        EXPECT_LE (highest, rev::OutputStage::ceiling);
        EXPECT_GT (highest, 0.9f);  // limited, not muted
    }
}
