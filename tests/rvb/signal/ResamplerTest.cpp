/*
 * Checks a sample-rate converter from three sides: its filter design against worked numbers, its
 * output against a direct zero-stuffing conversion, and its effect on signals with a known answer,
 * such as constants, impulses and sines. A converter is built from a source and a target rate; the
 * tests then read its factors and taps or pass one channel at a time to process. slowConversion
 * borrows the converter's own taps and offset, so it proves the arithmetic of process but not the
 * design, which the first two tests pin down.
 */
#include "rvb/signal/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>

namespace
{
// Time is i / rate, so the same frequency at two rates samples one and the same waveform.
// CoprimeRatesStillConvert relies on this to make its ideal output.
std::vector<float> sine (double frequency, double rate, int count, double amplitude = 0.5)
{
    std::vector<float> out (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2 * std::numbers::pi * frequency * i / rate));
    return out;
}

/** Signal-to-noise ratio in dB of `got` against `want` over [from, to). */
double snrDb (const std::vector<float>& want, const std::vector<float>& got, size_t from, size_t to)
{
    // An exact match leaves noise at zero and the ratio infinite, which passes a lower bound. Both
    // vectors must hold at least `to` samples.
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i)
    {
        signal += static_cast<double> (want[i]) * want[i];
        noise += (static_cast<double> (got[i]) - want[i]) * (static_cast<double> (got[i]) - want[i]);
    }
    return 10 * std::log10 (signal / noise);
}

/** The conversion written the slow way: raise the rate by stuffing zeros, filter the whole raised
    stream with the taps, keep every down-th sample, starting `offset` samples in. */
std::vector<float> slowConversion (const rvb::Resampler& r, const std::vector<float>& input)
{
    const int64_t n = static_cast<int64_t> (input.size());
    // Rounds up, so a partial last step still gives a sample: 2000 samples at 147/160 make 1837.5,
    // hence 1838.
    const int64_t outCount = (n * r.up + r.down - 1) / r.down;
    const int64_t k = static_cast<int64_t> (r.taps.size());
    std::vector<float> out;
    for (int64_t i = 0; i < outCount; ++i)
    {
        // Position in the raised stream of the newest sample the filter sees. For 48000 -> 44100,
        // output 0 reads at 11 x 160 = 1760, which puts the centre tap (160 zeros + 1600) on input
        // 0.
        const int64_t at = (i + r.offset) * r.down;
        double acc = 0;
        // m <= at keeps the tap index from going negative, and m < n x up stops at the end of the
        // input, so samples beyond either end count as zero.
        for (int64_t m = 0; m <= at && m < n * r.up; ++m)
            if (m % r.up == 0 && at - m < k)
                acc += static_cast<double> (input[static_cast<size_t> (m / r.up)]) * r.taps[static_cast<size_t> (at - m)];
        out.push_back (static_cast<float> (acc));
    }
    return out;
}
} // namespace

TEST (Resampler, DesignOfTheWorkedFactors)
{
    struct Case
    {
        int source, target, up, down, designed, pad, offset;
    };
    // For 44100 -> 48000 the common divisor 300 gives 160/147. The design has 20 x 160 + 1 = 3201
    // taps with its centre at 1600, and 17 leading zeros bring that to 1617 = 11 x 147, a whole
    // number of output steps. A centre already on a multiple of down still gets a full step of
    // zeros, as 48000 -> 44100 shows with a pad of 160.
    const Case cases[] = {
        { 48000, 44100, 147, 160, 3201, 160, 11 }, { 44100, 48000, 160, 147, 3201, 17, 11 },
        { 96000, 44100, 147, 320, 6401, 320, 11 }, { 32000, 44100, 441, 320, 8821, 70, 14 },
        { 88200, 44100, 1, 2, 41, 2, 11 },         { 22050, 44100, 2, 1, 41, 1, 21 },
        { 44100, 44101, 44101, 44100, 882021, 44090, 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.source) + " -> " + std::to_string (c.target));
        const rvb::Resampler r (c.source, c.target);
        EXPECT_EQ (r.up, c.up);
        EXPECT_EQ (r.down, c.down);
        EXPECT_EQ (r.pad, c.pad);
        EXPECT_EQ (r.offset, c.offset);
        // Stops the test on a wrong size, because the lines below index the taps by the expected
        // layout.
        ASSERT_EQ (r.taps.size(), static_cast<size_t> (c.pad + c.designed));
        EXPECT_TRUE (std::all_of (r.taps.begin(), r.taps.begin() + c.pad, [] (double t) { return t == 0.0; }));
        // The taps sum to up, not 1, because only one in up samples of the raised stream is
        // nonzero.
        EXPECT_NEAR (std::accumulate (r.taps.begin(), r.taps.end(), 0.0), c.up, 1e-9 * c.up);
        // Symmetric about the centre tap, which is the largest.
        const auto centre = static_cast<size_t> (c.pad + c.designed / 2);
        EXPECT_EQ (std::max_element (r.taps.begin(), r.taps.end()) - r.taps.begin(), static_cast<ptrdiff_t> (centre));
        EXPECT_NEAR (r.taps[centre - 7], r.taps[centre + 7], 1e-15);
        // 10 x P == offset x down - pad: the centre meets output 0 at input 0, so no delay.
        EXPECT_EQ (static_cast<int64_t> (r.offset) * r.down - r.pad, (c.designed - 1) / 2);
    }
}

TEST (Resampler, EveryPhasePassesAConstantNearUnity)
{
    struct Case
    {
        int source, target;
        double low, high;
    };
    for (const auto& c : { Case { 48000, 44100, 0.99987, 1.00017 }, Case { 44100, 48000, 0.99964, 1.00068 } })
    {
        const rvb::Resampler r (c.source, c.target);
        std::vector<double> phase (static_cast<size_t> (r.up), 0.0);
        // One output uses only the taps whose index shares a remainder modulo up, so each such sum
        // is the gain a constant gets at that phase. Uneven sums would turn a constant into a
        // repeating ripple.
        for (size_t k = 0; k < r.taps.size(); ++k)
            phase[k % static_cast<size_t> (r.up)] += r.taps[k];
        // The bounds are given to five decimals.
        EXPECT_GE (*std::min_element (phase.begin(), phase.end()), c.low - 5e-6);
        EXPECT_LE (*std::max_element (phase.begin(), phase.end()), c.high + 5e-6);
    }
}

TEST (Resampler, RefusesRatesOutsideTheSupportedRange)
{
    // The first element names std::pair so that the list's type can be deduced for the bare braces
    // after it. 999 and 768001 sit just outside the limits, which are themselves accepted below.
    for (const auto& [source, target] : { std::pair { 999, 44100 }, { 44100, 768001 }, { 0, 44100 }, { -44100, 44100 },
                                          { 44100, std::numeric_limits<int>::max() } })
        EXPECT_THROW (rvb::Resampler (source, target), std::invalid_argument) << source << " -> " << target;
    EXPECT_NO_THROW (rvb::Resampler (1000, 768000));
}

TEST (Resampler, OutputLengths)
{
    struct Case
    {
        int source, target;
        size_t in, out;
    };
    const Case cases[] = { { 48000, 44100, 2000, 1838 }, { 44100, 48000, 2000, 2177 }, { 44100, 48000, 0, 0 },
                           { 48000, 44100, 1, 1 },       { 88200, 44100, 3, 2 },       { 22050, 44100, 5, 10 },
                           { 44100, 44101, 44100, 44101 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.source) + " -> " + std::to_string (c.target) + " of " + std::to_string (c.in));
        EXPECT_EQ (rvb::Resampler (c.source, c.target).process (std::vector<float> (c.in, 0.25f)).size(), c.out);
    }
}

TEST (Resampler, EqualRatesCopyBitForBit)
{
    const rvb::Resampler r (44100, 44100);
    EXPECT_TRUE (r.taps.empty());
    EXPECT_EQ (r.pad, 0);
    EXPECT_EQ (r.offset, 0);
    for (const size_t n : { 0, 1, 1000 })
    {
        std::vector<float> in (n);
        for (size_t i = 0; i < n; ++i)
            in[i] = i % 3 == 2 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float> (i) * 1.5f;
        const auto out = r.process (in);
        ASSERT_EQ (out.size(), n);
        // Compares bytes because a NaN never equals itself, so EXPECT_EQ on the vectors would fail
        // even for a perfect copy.
        EXPECT_EQ (std::memcmp (out.data(), in.data(), n * sizeof (float)), 0);
    }
}

TEST (Resampler, MatchesTheConversionDoneTheSlowWay)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1, 1);
    std::vector<float> in (300);
    for (auto& v : in)
        v = noise (random);
    for (const auto& [source, target] : { std::pair { 48000, 44100 }, { 44100, 48000 }, { 32000, 44100 }, { 88200, 44100 }, { 22050, 44100 } })
    {
        SCOPED_TRACE (std::to_string (source) + " -> " + std::to_string (target));
        const rvb::Resampler r (source, target);
        // Exact equality, with no tolerance: process must round to the very same floats as the
        // double-precision sum in slowConversion.
        EXPECT_EQ (r.process (in), slowConversion (r, in));
    }
}

TEST (Resampler, ImpulsesLandWithoutDelay)
{
    std::vector<float> impulse (200, 0.0f);
    impulse[50] = 1.0f;
    const auto up = rvb::Resampler (22050, 44100).process (impulse);
    EXPECT_EQ (std::max_element (up.begin(), up.end()) - up.begin(), 100);
    const auto down = rvb::Resampler (44100, 22050).process (impulse);
    const auto peak = std::max_element (down.begin(), down.end());
    EXPECT_EQ (peak - down.begin(), 25);
    // A lone impulse reads the centre tap directly. Halving the rate halves the passband while the
    // taps sum to 1, so that tap is about 0.5.
    EXPECT_NEAR (*peak, 0.5f, 0.02f);
}

TEST (Resampler, ConstantsStayFlatAwayFromTheEnds)
{
    struct Case
    {
        int source, target;
        double tolerance;
    };
    for (const auto& c : { Case { 48000, 44100, 0.0002 }, Case { 44100, 48000, 0.0007 } })
    {
        SCOPED_TRACE (std::to_string (c.source) + " -> " + std::to_string (c.target));
        const auto out = rvb::Resampler (c.source, c.target).process (std::vector<float> (4000, 0.8f));
        double worst = 0;
        // The filter reaches 1600 raised samples to each side, at most 1600 / 147 = 10.9 outputs,
        // so leaving out 12 at each end keeps it wholly inside the channel.
        for (size_t i = 12; i + 12 < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - 0.8));
        // The tolerances are the worst phase gains from EveryPhasePassesAConstantNearUnity,
        // rounded up: 0.00017 to 0.0002 and 0.00068 to 0.0007.
        EXPECT_LE (worst, c.tolerance * 0.8);
        // Near the ends the filter reaches past the channel, where zeros pull the output down.
        auto endDeviation = [&out] (size_t from, size_t to) {
            double most = 0;
            for (size_t i = from; i < to; ++i)
                most = std::max (most, std::abs (out[i] - 0.8));
            return most;
        };
        EXPECT_GT (endDeviation (0, 12), 0.01);
        EXPECT_GT (endDeviation (out.size() - 12, out.size()), 0.01);
    }
}

TEST (Resampler, OneConverterServesManyChannels)
{
    const rvb::Resampler shared (44100, 48000);
    const auto a = sine (440, 44100, 5000);
    const auto b = sine (3000, 44100, 3000, 0.2);
    const auto first = shared.process (a);
    // Running b between two passes over a, and against a new converter, would expose any state
    // carried from one channel to the next.
    EXPECT_EQ (shared.process (b), rvb::Resampler (44100, 48000).process (b));
    EXPECT_EQ (shared.process (a), first);
}

// A round trip 48000 -> 44100 -> 48000 keeps a sine clean away from the ends (where the filter reaches
// past the signal). A Kaiser window with beta 5 holds passband ripple and stopband leakage near
// -55 dB, so each bound sits a few dB under what the design gives; a misaligned or wrongly scaled
// filter falls far below them.
TEST (Resampler, RoundTripKeepsSinesClean)
{
    struct Case
    {
        double frequency, minSnrDb;
    };
    const rvb::Resampler down (48000, 44100);
    const rvb::Resampler up (44100, 48000);
    for (const auto& c : { Case { 100, 65 }, Case { 1000, 55 }, Case { 10000, 50 }, Case { 18000, 42 } })
    {
        const auto original = sine (c.frequency, 48000, 48000);
        const auto back = up.process (down.process (original));
        ASSERT_GE (back.size(), original.size());
        // The two filters together reach some 22 samples past a point, so skipping 200 at each end
        // leaves only steady signal.
        const double snr = snrDb (original, back, 200, original.size() - 200);
        RecordProperty ("snr_db_" + std::to_string (static_cast<int> (c.frequency)), std::to_string (snr));
        std::printf ("round trip 48000 -> 44100 -> 48000 of %.0f Hz: SNR %.1f dB\n", c.frequency, snr);
        EXPECT_GE (snr, c.minSnrDb) << c.frequency << " Hz";
    }
}

TEST (Resampler, CoprimeRatesStillConvert)
{
    const rvb::Resampler r (44100, 44101);
    const auto in = sine (1000, 44100, 44100);
    const auto out = r.process (in);
    ASSERT_EQ (out.size(), 44101u);
    const auto want = sine (1000, 44101, 44101);
    // The ideal sine also checks alignment: a delay of one sample is a phase error of 0.14 radians
    // at 1 kHz, which alone would drop the ratio to about 17 dB.
    EXPECT_GE (snrDb (want, out, 100, out.size() - 100), 58);
}
