#include "roomengine/DecayReshaping.h"
#include "tests/roomengine/RoomFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using roomfixtures::decayingRoom;
using roomfixtures::largestDifference;

constexpr double rate = 48000;
constexpr int fftSize = 2048, hop = 512;

/** The measured band decay times of a response whose direct sound is at `onset`. */
rev::BandDecays measuredDecays (const juce::AudioBuffer<float>& buffer, int64_t onset, double sampleRate = rate)
{
    const auto s = rev::ShortTimeSpectra::analyse (buffer, rev::ShortTimeSpectra::fftSizeFor (sampleRate));
    const int64_t a = std::min<int64_t> ((onset + s.fftSize / 2) / s.hop, s.frames - 1);
    return rev::BandDecays::measure (s, a, sampleRate, buffer.getNumSamples());
}

int64_t framesOf (int64_t n, int size = fftSize) { return (n + size) / (size / 4) + 1; }

TEST (FrameDecayTime, BackwardIntegratedFallAcrossTheThresholds)
{
    std::vector<double> oneDbPerFrame (200);
    for (size_t i = 0; i < oneDbPerFrame.size(); ++i)
        oneDbPerFrame[i] = std::pow (10.0, -0.1 * static_cast<double> (i));
    std::vector<double> startsLate (10, 5.0);
    startsLate.insert (startsLate.end(), oneDbPerFrame.begin(), oneDbPerFrame.end());

    struct Case { const char* name; std::vector<double> e; int64_t a; float expected; };
    const Case cases[] = {
        { "60 dB in 60 frames, from -5 to -25 dB", oneDbPerFrame, 0, 60 * 0.01f },
        { "measured from the start frame on", startsLate, 10, 60 * 0.01f },
        { "falls to -15 dB but never to -25 dB", { 0.7, 0.28, 0.02 }, 0, 6 * 0.01f },
        { "all in one frame", { 0, 0, 3, 0, 0 }, 2, -1 },
        { "no energy", { 0, 0, 0 }, 0, -1 },
        { "start frame past the end", { 1, 0.5 }, 2, -1 },
        { "no frames", {}, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (rev::frameDecayTime (c.e, c.a, 0.01f), c.expected, 1e-5);
    }
}

TEST (TargetDecayTime, DecayDampingAndBassDecayByFrequency)
{
    struct Case { const char* name; float measured; double hz; float decay, damping, bass; float expected; };
    const Case cases[] = {
        { "neutral", 1.2f, 1000, 1, 0, 1, 1.2f },
        { "decay 200 % doubles", 1.2f, 5000, 2, 0, 1, 2.4f },
        { "decay 200 % stops at 60 s", 40, 1000, 2, 0, 1, 60 },
        { "never below 30 ms", 0.05f, 1000, 0.25f, 0, 1, 0.03f },
        { "damping leaves 1500 Hz", 1, 1500, 1, 1, 1, 1 },
        { "damping leaves lows", 1, 200, 1, 1, 1, 1 },
        { "damping quarters 10 kHz", 1, 10000, 1, 1, 1, 0.25f },
        { "damping quarters above 10 kHz", 1, 18000, 1, 1, 1, 0.25f },
        { "damping halfway in log frequency", 1, 1500 * std::sqrt (10000.0 / 1500), 1, 1, 1, 0.4f },
        { "bass decay doubles 150 Hz", 1, 150, 1, 0, 2, 2 },
        { "bass decay doubles below 150 Hz", 1, 40, 1, 0, 2, 2 },
        { "bass decay leaves 600 Hz", 1, 600, 1, 0, 2, 1 },
        { "bass decay halfway in log frequency", 1, 300, 1, 0, 2, std::sqrt (2.0f) },
        { "bass decay 50 % halves lows", 1, 100, 1, 0, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (rev::targetDecayTime (c.measured, c.hz, c.decay, c.damping, c.bass), c.expected, 1e-4 * c.expected);
    }
}

TEST (BandDecays, EachBandItsOwnDecayAndABandWithoutOneTakesTheOverall)
{
    // A click at the onset (in every band, but within one frame from the start frame on) and two
    // ringing tones: 350 Hz dying in 0.4 s, a quieter 3 kHz in 1.6 s. The band above 16 kHz holds
    // only the click, so it has no decay time of its own.
    const int64_t onset = 1000;
    juce::AudioBuffer<float> room (2, 96000);
    room.clear();
    room.setSample (0, onset, 1);
    room.setSample (1, onset, 1);
    roomfixtures::addDecayingSine (room, rate, 350, 1.0, 0.4, onset);
    roomfixtures::addDecayingSine (room, rate, 3000, 0.3, 1.6, onset);

    const auto d = measuredDecays (room, onset);
    EXPECT_NEAR (d.bands[2], 0.4f, 0.04f);  // 250-500 Hz
    EXPECT_NEAR (d.bands[5], 1.6f, 0.16f);  // 2-4 kHz
    EXPECT_EQ (d.bands[8], d.overall);      // above 16 kHz
    EXPECT_GT (d.overall, 0.4f);
    EXPECT_LT (d.overall, 1.6f);
}

TEST (BandDecays, ResponseWithoutAnyDecayTakesItsLength)
{
    juce::AudioBuffer<float> click (2, 4800);
    click.clear();
    click.setSample (0, 1000, 1);
    click.setSample (1, 1000, 1);
    const auto d = measuredDecays (click, 1000);
    EXPECT_FLOAT_EQ (d.overall, 0.1f);
    for (const float band : d.bands)
        EXPECT_EQ (band, d.overall);
    EXPECT_FLOAT_EQ (d.at (20), d.overall);
    EXPECT_FLOAT_EQ (d.at (20000), d.overall);
}

TEST (ShortTimeSpectra, AnalysisThenSynthesisGivesTheInputBack)
{
    struct Case { const char* name; int channels; int64_t samples; double sampleRate; };
    const Case cases[] = {
        { "stereo at 48 kHz", 2, 5000, 48000 },
        { "mono plays on both channels", 1, 3001, 44100 },
        { "4096 points above 70 kHz", 2, 9000, 96000 },
        { "shorter than one frame", 2, 100, 48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = decayingRoom (c.samples, c.sampleRate, 0.05, 0);
        juce::AudioBuffer<float> source (c.channels, static_cast<int> (c.samples));
        for (int ch = 0; ch < c.channels; ++ch)
            source.copyFrom (ch, 0, input, ch, 0, static_cast<int> (c.samples));

        const int size = rev::ShortTimeSpectra::fftSizeFor (c.sampleRate);
        const auto spectra = rev::ShortTimeSpectra::analyse (source, size);
        const auto output = spectra.synthesise();
        ASSERT_EQ (output.getNumSamples(), size / 2 + (framesOf (c.samples, size) - 1) * size / 4);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < output.getNumSamples(); ++k)
            {
                const float expected = k < c.samples ? source.getSample (std::min (ch, c.channels - 1), k) : 0.0f;
                ASSERT_NEAR (output.getSample (ch, k), expected, 2e-6f) << "channel " << ch << " sample " << k;
            }
    }
}

TEST (ReshapeDecay, BarelyChangedSettingsGiveTheResponseBackCutAtItsQuietEnd)
{
    const int64_t onset = 300;
    auto input = decayingRoom (48000, rate, 0.3, onset);
    const auto out = rev::reshapeDecay (input, onset, rate, 1, 0, 1.0002f, 100, 100.02f);

    // The trim ends the response after its last sample above -100 dB of the peak.
    int64_t audible = 0;
    for (int64_t k = 0; k < input.getNumSamples(); ++k)
        if (std::abs (input.getSample (0, (int) k)) >= 1e-5f || std::abs (input.getSample (1, (int) k)) >= 1e-5f)
            audible = k + 1;
    EXPECT_NEAR (static_cast<double> (out.getNumSamples()), static_cast<double> (audible), 300);
    EXPECT_LT (largestDifference (out, input, 0, out.getNumSamples()), 1e-4f);
}

TEST (ReshapeDecay, SilentEndIsTrimmedButNeverBelowTheOnsetAndSixteen)
{
    juce::AudioBuffer<float> click (2, 4000);
    click.clear();
    click.setSample (0, 0, 1);
    auto out = rev::reshapeDecay (click, 0, rate, 1, 0, 1.0002f, 100, 100.02f);
    EXPECT_GE (out.getNumSamples(), 16);
    EXPECT_LT (out.getNumSamples(), 200);

    juce::AudioBuffer<float> quiet (2, 100);
    quiet.clear();
    rev::trimSilentTail (quiet, 10);
    EXPECT_EQ (quiet.getNumSamples(), 100); // nothing lies below -100 dB of a zero peak
    juce::AudioBuffer<float> early (2, 100);
    early.clear();
    early.setSample (1, 0, 1);
    rev::trimSilentTail (early, 10);
    EXPECT_EQ (early.getNumSamples(), 26);
}

TEST (ReshapeDecay, DoubledDecayDoublesEveryBandAndContinuesTheTailWithNoise)
{
    // The recording stops 0.4 s in, at about -80 dB; the lengthened tail rings on past it.
    const int64_t onset = 300;
    const int64_t n = 19200;
    const auto input = decayingRoom (n, rate, 0.3, onset);
    const auto untrimmed = rev::reshapeDecayUntrimmed (input, onset, rate, 2, 0, 1, 200, 100);

    // Frames were added past the recorded ones, and the synthesis covers all of them.
    const int64_t frames = (untrimmed.getNumSamples() - fftSize / 2) / hop + 1;
    EXPECT_EQ ((untrimmed.getNumSamples() - fftSize / 2) % hop, 0);
    EXPECT_GT (frames, framesOf (n));
    const int64_t a = (onset + fftSize / 2) / hop;
    EXPECT_LE (static_cast<double> (frames - a - 2) * hop / rate, 30.0 + hop / rate);

    const auto out = rev::reshapeDecay (input, onset, rate, 2, 0, 1, 200, 100);
    const auto before = measuredDecays (input, onset);
    const auto after = measuredDecays (out, onset);
    for (int b = 1; b < 8; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_NEAR (after.bands[(size_t) b] / before.bands[(size_t) b], 2.0f, 0.2f);
    }
    // The continued tail is noise still ringing well past the recording's own end.
    EXPECT_GT (out.getNumSamples(), n);
    EXPECT_GT (out.getMagnitude (0, static_cast<int> (n), out.getNumSamples() - static_cast<int> (n)), 1e-4f);
}

TEST (ReshapeDecay, ContinuationEndsAtThirtySecondsForAShortSlowRoom)
{
    // A 7-s recording of a room ringing 20 s measures about 6.5 s; lengthened fourfold it would reach
    // -90 dB only after most of a minute. The continuation stops at max(30 s, 4 x 7 s).
    const double sampleRate = 16000;
    const int64_t onset = 100;
    const auto input = decayingRoom (112000, sampleRate, 20, onset);
    const auto untrimmed = rev::reshapeDecayUntrimmed (input, onset, sampleRate, 4, 0, 1, 400, 100);

    const float h = static_cast<float> (hop / sampleRate);
    const int64_t a = (onset + fftSize / 2) / hop;
    const int64_t frames = static_cast<int64_t> (std::ceil (30.0 / h)) + a + 2;
    EXPECT_EQ (untrimmed.getNumSamples(), fftSize / 2 + (frames - 1) * hop);
}

TEST (ReshapeDecay, HalvedDecayContinuesNothingAndShortensTheResponse)
{
    const int64_t onset = 300;
    const int64_t n = 48000;
    const auto input = decayingRoom (n, rate, 0.6, onset);
    const auto untrimmed = rev::reshapeDecayUntrimmed (input, onset, rate, 0.5f, 0, 1, 50, 100);
    EXPECT_EQ (untrimmed.getNumSamples(), fftSize / 2 + (framesOf (n) - 1) * hop);

    const auto halved = rev::reshapeDecay (input, onset, rate, 0.5f, 0, 1, 50, 100);
    const auto kept = rev::reshapeDecay (input, onset, rate, 1, 0, 1.0002f, 100, 100.02f);
    EXPECT_LT (halved.getNumSamples(), kept.getNumSamples() * 2 / 3);
    EXPECT_NEAR (measuredDecays (halved, onset).bands[4] / measuredDecays (input, onset).bands[4], 0.5f, 0.06f);
}

TEST (ReshapeDecay, LoudPartEndingWithinTwelveFramesIsNeverContinued)
{
    // 0.1 s of ringing (about 9 frames) in a 1-s response, lengthened fourfold.
    const int64_t onset = 300;
    const int64_t n = 48000;
    auto input = decayingRoom (n, rate, 0.02, onset);
    const auto untrimmed = rev::reshapeDecayUntrimmed (input, onset, rate, 4, 0, 1, 400, 100);
    EXPECT_EQ (untrimmed.getNumSamples(), fftSize / 2 + (framesOf (n) - 1) * hop);
}

TEST (ReshapeDecay, LengthenedDecayNeverRaisesANoiseFloorPastTheTail)
{
    // Rooms over a recording's noise floor of -80 dB, which does not decay: the lengthened decay
    // must not lift the floor (unbounded, it overflows within seconds) nor let it hide the tail's end.
    struct Case { const char* name; double t60; float decay; };
    const Case cases[] = {
        { "short room, not continued", 0.1, 200 },
        { "short room, not continued, decay 400 %", 0.15, 400 },
        { "room continued with noise", 0.6, 400 },
    };
    const int64_t onset = 300;
    const int64_t n = 96000;
    const auto floor = testsupport::whiteNoise (n, 9);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto clean = decayingRoom (n, rate, c.t60, onset);
        auto noisy = clean;
        for (int ch = 0; ch < 2; ++ch)
            for (int64_t k = 0; k < n; ++k)
                noisy.getWritePointer (ch)[k] += 1e-4f * floor[(size_t) k];

        const auto out = rev::reshapeDecay (noisy, onset, rate, c.decay / 100, 0, 1, c.decay, 100);
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < out.getNumSamples(); ++k)
                finite = finite && std::isfinite (out.getSample (ch, k));
        ASSERT_TRUE (finite);
        EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 1.01f);
        const auto withoutFloor = rev::reshapeDecay (clean, onset, rate, c.decay / 100, 0, 1, c.decay, 100);
        // The floor ends along the target decay, a little behind the clean tail; the continuation
        // still finds the clean tail's end.
        EXPECT_GT (out.getNumSamples(), withoutFloor.getNumSamples() * 9 / 10);
        EXPECT_LT (out.getNumSamples(), withoutFloor.getNumSamples() * 8 / 5);
    }
}

} // namespace
