/*
 * Feeds made-up impulse responses to rev::analyseIr and checks the descriptors it returns: length,
 * predelay, decay time, brightness, stereo spread, envelope, the swell flag and the feature list.
 * The signals are silence, single impulses, scaled noise, tones and synthetic rooms, picked so
 * that the right answer follows from arithmetic, from the room's settings or from a slow direct
 * transform in the test itself. Noise comes from fixed seeds, so runs repeat. Each test stands
 * alone.
 */
#include "rooms/IrAnalysis.h"

#include "tests/rooms/Buffers.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using roomtests::bufferOf;

// The rest of the buffer is zero. `at` must be below `length`, as the index isn't checked.
std::vector<float> impulseAt (size_t length, size_t at, float value = 1.0f)
{
    std::vector<float> x (length);
    x[at] = value;
    return x;
}

/** The magnitude-weighted mean frequency of the Hann-windowed frame, by a direct DFT. */
double directCentroid (std::vector<double> frame, double rate)
{
    const size_t size = frame.size();
    // Dividing by size - 1 brings both ends of the window to 0. The frame needs at least two
    // samples, or this would be 0 divided by 0.
    for (size_t i = 0; i < size; ++i)
        frame[i] *= 0.5 - 0.5 * std::cos (2 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (size - 1));
    double weighted = 0, total = 0;
    // Stops at half the rate: for real input the upper bins mirror the lower ones.
    for (size_t k = 0; k <= size / 2; ++k)
    {
        std::complex<double> bin;
        // The product j·k is reduced modulo the size because the phase repeats after a full turn.
        // Small angles keep the sine and cosine accurate when j·k runs into the millions, as with
        // 2400 samples.
        for (size_t j = 0; j < size; ++j)
            bin += frame[j] * std::polar (1.0, -2 * std::numbers::pi * static_cast<double> ((j * k) % size) / static_cast<double> (size));
        // Bin k lies at k·rate/size Hz: bin 300 of 2400 samples at 8000 Hz is 1000 Hz.
        weighted += static_cast<double> (k) * rate / static_cast<double> (size) * std::abs (bin);
        total += std::abs (bin);
    }
    // Needs a frame with some signal in it; silence would make this 0 divided by 0.
    return weighted / total;
}

// Stretches named in the list must be at 0 dB, the others at the floor of -72 dB; an empty list
// means silence. The ASSERT leaves just this helper, so the calling test goes on.
void expectEnvelope (const rev::IrInfo& entry, const std::vector<int>& loudStretches)
{
    ASSERT_TRUE (entry.hasEnvelope);
    for (int s = 0; s < rev::IrInfo::envelopeSize; ++s)
    {
        const bool loud = std::find (loudStretches.begin(), loudStretches.end(), s) != loudStretches.end();
        EXPECT_EQ (entry.envelope[static_cast<size_t> (s)], loud ? 0.0f : -72.0f) << "stretch " << s;
    }
}
} // namespace

TEST (AnalyseIr, EmptyAndSilentBuffers)
{
    struct Case
    {
        const char* name;
        int channels, samples;
        double rate;
        float length, rt60, spread;
    };
    // Silence has no decay to measure, so the decay time falls back to the length: 4800 samples at
    // 48000 Hz give 0.1 s, and 40 s are capped at 30. Spread is 1 for two silent channels and 0
    // for mono.
    const Case cases[] = {
        { "empty stereo", 2, 0, 48000, 0, 0, 1 },
        { "empty mono", 1, 0, 48000, 0, 0, 0 },
        { "silent 0.1 s", 2, 4800, 48000, 0.1f, 0.1f, 1 },
        { "silent 40 s: decay capped", 1, 40000, 1000, 40, 30, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> buffer (c.channels, c.samples);
        // The AudioBuffer constructor doesn't zero its samples.
        buffer.clear();
        const auto entry = rev::analyseIr (buffer, c.rate);
        // The index and the texts identify a library entry and can't be measured, so the analysis
        // leaves them at their defaults.
        EXPECT_EQ (entry.packIndex, -1);
        EXPECT_FLOAT_EQ (entry.length, c.length);
        EXPECT_EQ (entry.predelayMs, 0.0f);
        EXPECT_FLOAT_EQ (entry.rt60, c.rt60);
        EXPECT_EQ (entry.brightness, 0.0f);
        EXPECT_EQ (entry.spread, c.spread);
        EXPECT_FALSE (entry.swells);
        expectEnvelope (entry, {});
        EXPECT_EQ (entry.features.size(), 90u);
        EXPECT_TRUE (entry.id.isEmpty() && entry.name.isEmpty() && entry.family.isEmpty() && entry.file.isEmpty()
                     && entry.searchText.isEmpty());
    }
}

TEST (AnalyseIr, UnitImpulseSetsPredelayAndEnvelope)
{
    struct Case
    {
        size_t length, at;
        double rate;
        std::vector<int> loud;
    };
    // The loud stretch is at·64/length, rounded down: 150·64/6400 = 1.5 gives stretch 1. With 32
    // samples each one covers two stretches, so sample 10 fills 20 and 21.
    const Case cases[] = {
        { 6400, 0, 48000, { 0 } },
        { 6400, 150, 48000, { 1 } },
        { 6400, 6399, 44100, { 63 } },
        { 1000, 500, 8000, { 32 } },                     // stretches of 15 and 16 samples
        { 32, 10, 48000, { 20, 21 } },                   // fewer samples than stretches: stretches share samples
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples, impulse at " << c.at);
        const auto entry = rev::analyseIr (bufferOf ({ impulseAt (c.length, c.at) }), c.rate);
        // Predelay is the impulse's position in milliseconds: sample 150 at 48000 Hz is 3.125 ms.
        EXPECT_FLOAT_EQ (entry.predelayMs, static_cast<float> (1000.0 * static_cast<double> (c.at) / c.rate));
        expectEnvelope (entry, c.loud);
        // One sample holds all the energy: the curve drops past -5 and -25 dB at once.
        EXPECT_FLOAT_EQ (entry.rt60, entry.length);
        EXPECT_EQ (entry.swells, c.loud.front() >= 26);
    }
}

TEST (AnalyseIr, SpreadComparesTheFirstTwoChannels)
{
    // Different seeds give unrelated noise of the same length.
    const auto noise = testsupport::whiteNoise (4800, 5);
    auto opposite = noise;
    for (auto& v : opposite)
        v = -v;
    const std::vector<float> silent (noise.size());
    const auto other = testsupport::whiteNoise (4800, 6);
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        float low, high;
    };
    // Opposite polarity counts as no spread, just like identical channels, so the sign of the
    // correlation doesn't matter. A silent channel correlates with nothing and gives 1. Equal
    // bounds ask for an exact value.
    const Case cases[] = {
        { "identical", { noise, noise }, 0, 1e-6f },
        { "opposite", { noise, opposite }, 0, 1e-6f },
        { "one silent", { noise, silent }, 1, 1 },
        { "unrelated", { noise, other }, 0.9f, 1 },
        { "third channel unread", { noise, noise, other }, 0, 1e-6f },
        { "mono", { noise }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto spread = rev::analyseIr (bufferOf (c.channels), 48000).spread;
        EXPECT_GE (spread, c.low);
        EXPECT_LE (spread, c.high);
    }
}

TEST (AnalyseIr, SwellsWhenTheLoudestStretchIsLate)
{
    // 64 stretches of 100 samples; a burst fills one of them over a quieter bed.
    for (const int loudest : { 0, 25, 26, 63 })
    {
        SCOPED_TRACE (loudest);
        auto x = testsupport::whiteNoise (6400, 9);
        // Integer division turns a sample index into its stretch: samples 2500 to 2599 belong to
        // 25.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= i / 100 == static_cast<size_t> (loudest) ? 1.0f : 0.1f;
        const auto entry = rev::analyseIr (bufferOf ({ x }), 48000);
        EXPECT_EQ (entry.swells, loudest >= 26);
        // Levels are relative to the loudest stretch, so that one is exactly 0 dB.
        EXPECT_EQ (entry.envelope[static_cast<size_t> (loudest)], 0.0f);
        // Looks half the envelope away, wrapping round: for 63 that is stretch 31. The bed has a
        // tenth of the amplitude, or -20 dB; the margin allows for the random level of 100 noise
        // samples.
        EXPECT_NEAR (entry.envelope[static_cast<size_t> ((loudest + 32) % 64)], -20.0f, 1.5f);
    }
}

TEST (AnalyseIr, DecayTimeFallsBackToTheLength)
{
    struct Case
    {
        const char* name;
        std::vector<float> x;
        double rate;
        float rt60;
    };
    // A second impulse 40 dB below the first: -5 and -25 dB are crossed at the same sample.
    auto twoImpulses = impulseAt (4000, 0);
    // With both thresholds crossed at once there is no time span to fit a line to, so the length
    // is used.
    twoImpulses[2000] = 0.01f;
    // 4800/48000 is 0.1 s and 4000/8000 is 0.5 s; 40000/1000 would be 40 s and meets the cap of
    // 30.
    const Case cases[] = {
        { "impulse", impulseAt (4800, 100), 48000, 0.1f },
        { "two impulses", twoImpulses, 8000, 0.5f },
        { "long impulse, capped", impulseAt (40000, 0), 1000, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (rev::analyseIr (bufferOf ({ c.x }), c.rate).rt60, c.rt60);
    }
}

TEST (AnalyseIr, BrightnessIsTheCentroidOfTheFirst300Milliseconds)
{
    // A low rate keeps the direct transform short, as its cost grows with the square of the frame
    // size.
    const double rate = 8000;
    struct Case
    {
        const char* name;
        size_t onset, length;  // samples before the onset; samples from the onset on
        double hz;
    };
    const Case cases[] = {
        { "long tone", 100, 4000, 1000 },      // 300 ms = 2400 samples analysed
        { "short tone, padded to 256", 300, 100, 1500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x (c.onset + c.length);
        // A cosine starts at full level, so the onset falls exactly on its first sample; a sine
        // would start at 0 and move it.
        for (size_t i = 0; i < c.length; ++i)
            x[c.onset + i] = static_cast<float> (std::cos (2 * std::numbers::pi * c.hz * static_cast<double> (i) / rate));
        // Builds the frame the analysis should use: from the onset on, at most 2400 samples. The
        // silence before the onset is left out.
        std::vector<double> frame (x.begin() + static_cast<std::ptrdiff_t> (c.onset),
                                   x.begin() + static_cast<std::ptrdiff_t> (c.onset + std::min<size_t> (c.length, 2400)));
        // Pads a short frame with zeros to 256 samples and leaves a longer one as it is.
        frame.resize (std::max<size_t> (frame.size(), 256));
        const auto entry = rev::analyseIr (bufferOf ({ x }), rate);
        EXPECT_NEAR (entry.brightness, directCentroid (frame, rate), 1e-3 * c.hz);
        EXPECT_FLOAT_EQ (entry.predelayMs, static_cast<float> (1000.0 * static_cast<double> (c.onset) / rate));
    }
}

TEST (AnalyseIr, SyntheticRoomsGiveTheirDecayTimes)
{
    struct Case
    {
        const char* name;
        testsupport::SyntheticRoom room;
    };
    // The fit reads the narrow low bands of one noise with a scatter of its own: over many seeds a
    // 125 Hz band decaying in 1 s comes out up to 20 % off, one of 3 s within 8 %. The hall holds
    // for every seed tried; the others use fixed seeds.
    const Case cases[] = {
        { "hall, falling with frequency", { 48000, 5, { 3.0, 2.6, 2.2, 1.9, 1.6, 1.4, 1.2 }, 0, -100, 1 } },
        { "even 2 s", { 48000, 4, { 2, 2, 2, 2, 2, 2, 2 }, 480, -100, 2 } },
        { "32 kHz", { 32000, 4, { 2.5, 2.2, 1.9, 1.6, 1.3, 1.1, 0.9 }, 0, -100, 1 } },
        { "small room", { 44100, 2, { 1.2, 1.0, 0.9, 0.8, 0.7, 0.6, 0.5 }, 2205, -90, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto entry = rev::analyseIr (roomtests::stereoRoom (c.room), c.room.rate);
        // The overall decay time mixes the bands, so it must lie between the shortest and the
        // longest, with 10 % to spare: for the hall, 1.08 to 3.3 s.
        const auto [shortest, longest] = std::minmax_element (c.room.bandT60.begin(), c.room.bandT60.end());
        EXPECT_GE (entry.rt60, 0.9 * *shortest);
        EXPECT_LE (entry.rt60, 1.1 * *longest);
        EXPECT_NEAR (entry.predelayMs, 1000.0 * static_cast<double> (c.room.predelaySamples) / c.room.rate, 0.5);
        EXPECT_GT (entry.spread, 0.9f);  // independent noise in the two channels
        EXPECT_FALSE (entry.swells);
        ASSERT_EQ (entry.features.size(), 90u);
        // Features 1 to 7 hold the decay times of the seven bands, hence the offset of 1. The
        // margin is relative: a band of 0.5 s may be off by 0.05 s.
        for (int b = 0; b < 7; ++b)
            EXPECT_NEAR (entry.features[static_cast<size_t> (1 + b)], c.room.bandT60[static_cast<size_t> (b)],
                         0.1 * c.room.bandT60[static_cast<size_t> (b)])
                << "band " << b;
    }
}

// Whatever the rate and length, every descriptor is a number: no division by an empty stretch, no
// transform of nothing, no band past the Nyquist frequency read.
TEST (AnalyseIr, UnusualRatesAndLengthsGiveNumbers)
{
    struct Case
    {
        const char* name;
        double rate;
        int samples;
    };
    // At 100 Hz the Nyquist frequency is 50 Hz, below the 125 Hz band, and 63 samples are one
    // fewer than the envelope's 64 stretches.
    const Case cases[] = {
        { "one sample", 48000, 1 },
        { "1 Hz", 1, 40 },
        { "100 Hz", 100, 1000 },
        { "8 kHz, 63 samples", 8000, 63 },
        { "192 kHz", 192000, 96000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto noise = testsupport::whiteNoise (c.samples, 41);
        const auto entry = rev::analyseIr (bufferOf ({ noise, testsupport::whiteNoise (c.samples, 42) }), c.rate);
        for (float value : { entry.length, entry.rt60, entry.predelayMs, entry.brightness, entry.spread })
            EXPECT_TRUE (std::isfinite (value));
        // The range check also catches NaN, because comparisons with NaN are false.
        for (float level : entry.envelope)
            EXPECT_TRUE (level >= -72.0f && level <= 0.0f);
        ASSERT_EQ (entry.features.size(), 90u);
        for (size_t p = 0; p < entry.features.size(); ++p)
            EXPECT_TRUE (std::isfinite (entry.features[p])) << "position " << p;
    }
}
