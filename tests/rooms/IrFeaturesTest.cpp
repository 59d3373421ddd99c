#include "rooms/IrFeatures.h"

#include "tests/rooms/Buffers.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace
{
using roomtests::bufferOf;
using testsupport::SyntheticRoom;

std::vector<float> tone (double hz, double rate, size_t length, double amplitude = 1)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = static_cast<float> (amplitude * std::cos (2 * std::numbers::pi * hz * static_cast<double> (i) / rate));
    return x;
}

std::vector<float> defaults()
{
    std::vector<float> v (90, 0.0f);
    v[0] = v[62] = v[63] = 1.0f;
    return v;
}

std::vector<float> slice (const std::vector<float>& v, size_t from, size_t count)
{
    return { v.begin() + static_cast<std::ptrdiff_t> (from), v.begin() + static_cast<std::ptrdiff_t> (from + count) };
}
} // namespace

TEST (IrFeatures, DefaultsWhereNothingCanBeMeasured)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        double rate;
        float predelayMs;
    };
    std::vector<float> late (100);
    late[90] = 1;  // 10 samples from the onset
    std::vector<float> fifteen (40);
    fifteen[25] = 0.5f;
    const Case cases[] = {
        { "empty", { {} }, 48000, 0 },
        { "no rate", { testsupport::whiteNoise (1000, 1) }, 0, 0 },
        { "ten samples after the onset", { late, late }, 48000, 90 * 1000 / 48000.0f },
        { "fifteen samples after the onset", { fifteen }, 1000, 25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto want = defaults();
        want[89] = c.predelayMs;
        EXPECT_EQ (rev::irFeatures (bufferOf (c.channels), c.rate), want);
    }
}

TEST (IrFeatures, SyntheticRoomFollowsItsDecay)
{
    const SyntheticRoom room { 48000, 4, { 2, 2, 2, 2, 2, 2, 2 }, 960, -100, 2 };
    const auto v = rev::irFeatures (roomtests::stereoRoom (room), room.rate);
    ASSERT_EQ (v.size(), 90u);
    EXPECT_EQ (v[0], 1.0f);
    for (int b = 1; b <= 8; ++b)
        EXPECT_NEAR (v[static_cast<size_t> (b)], 2.0, 0.2) << "position " << b;

    // Energy decaying as e^(-k t), k = ln(10^6) / T60: clarity and centre time follow from k (the
    // clarities within the scatter of the low bands' few cycles in 50 or 80 ms).
    const double k = std::log (1e6) / 2;
    const auto clarity = [k] (double seconds) { return 10 * std::log10 (std::expm1 (k * seconds)); };
    EXPECT_NEAR (v[9], clarity (0.05), 1.0);
    EXPECT_NEAR (v[10], clarity (0.08), 1.0);
    EXPECT_NEAR (v[11], 1 / k, 0.01);

    // Independent noise in the channels, Gaussian echoes from the first window on.
    EXPECT_LT (v[62], 0.5f);
    EXPECT_LT (v[63], 0.2f);
    for (int p = 64; p <= 67; ++p)
        EXPECT_NEAR (v[static_cast<size_t> (p)], 1.0, 0.2) << "position " << p;
    EXPECT_FLOAT_EQ (v[68], 0.01f);

    // The profile follows the mean of e^(-k t) over each window [t / 1.2, 1.2 t], give or take the
    // noise of the short early windows; a window past the end reads -80.
    EXPECT_EQ (*std::max_element (v.begin() + 69, v.begin() + 89), 0.0f);
    const auto windowDb = [k] (double t) {
        const double a = t / 1.2, b = t * 1.2;
        return 10 * std::log10 ((std::exp (-k * a) - std::exp (-k * b)) / (k * (b - a)));
    };
    const double top = windowDb (0.005);
    for (int j = 0; j < 20; ++j)
    {
        const double t = 0.005 * std::pow (1000.0, j / 19.0);
        const double want = t / 1.2 >= room.seconds ? -80.0 : std::max (windowDb (t) - top, -80.0);
        EXPECT_NEAR (v[static_cast<size_t> (69 + j)], want, 3.0) << "window " << j;
    }
    EXPECT_FLOAT_EQ (v[89], 20.0f);
}

TEST (IrFeatures, MonoBufferCorrelatesFully)
{
    const auto v = rev::irFeatures (bufferOf ({ testsupport::syntheticRoomChannel ({ 44100, 1.5, { 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6 } }, 0) }), 44100);
    EXPECT_NEAR (v[62], 1.0f, 1e-6f);
    EXPECT_NEAR (v[63], 1.0f, 1e-6f);
}

TEST (IrFeatures, BandsAboveTheNyquistLimitCopyTheBandBelow)
{
    const SyntheticRoom low { 16000, 2, { 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3 }, 0, -100, 12 };
    const auto v16 = rev::irFeatures (roomtests::stereoRoom (low), low.rate);
    EXPECT_EQ (v16[7], v16[6]);
    EXPECT_NEAR (v16[6], 0.4, 0.04);

    const SyntheticRoom high { 32000, 2, { 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3 }, 0, -100, 13 };
    const auto v32 = rev::irFeatures (roomtests::stereoRoom (high), high.rate);
    EXPECT_NEAR (v32[7], 0.3, 0.03);
    for (const int first : { 12, 37 })
    {
        EXPECT_EQ (v32[static_cast<size_t> (first + 24)], v32[static_cast<size_t> (first + 23)]);
        const auto measured = slice (v32, static_cast<size_t> (first), 24);
        EXPECT_NEAR (std::accumulate (measured.begin(), measured.end(), 0.0), 0.0, 1e-3);
    }
}

TEST (IrFeatures, EarlyDecayLeavesNoLateSpectrum)
{
    struct Case
    {
        const char* name;
        SyntheticRoom room;
        bool lateCorrelationCopied;
    };
    const Case cases[] = {
        // The decay meets its floor after about 50 ms.
        { "quick decay in a long buffer", { 48000, 1, { 0.06, 0.06, 0.06, 0.06, 0.06, 0.06, 0.06 }, 0, -60, 21 }, false },
        // Only 95 ms analysed: at most 15 ms after 80 ms, for both.
        { "short buffer", { 48000, 0.095, { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 }, 0, -100, 22 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = rev::irFeatures (roomtests::stereoRoom (c.room), c.room.rate);
        EXPECT_EQ (slice (v, 37, 25), slice (v, 12, 25));
        EXPECT_EQ (v[63] == v[62], c.lateCorrelationCopied);
    }
}

TEST (IrFeatures, ShortAnalysisHasNoProfileAndNoEchoes)
{
    // 100 samples: shorter than the first profile window (200 samples at 48 kHz) and than the
    // echo-density windows from 20 ms on.
    const auto v = rev::irFeatures (bufferOf ({ testsupport::whiteNoise (100, 31) }), 48000);
    EXPECT_EQ (slice (v, 69, 20), std::vector<float> (20, 0.0f));
    EXPECT_GT (v[64], 0.0f);
    EXPECT_LT (v[64], 0.9f);
    EXPECT_EQ (slice (v, 65, 3), std::vector<float> (3, 0.0f));
    EXPECT_FLOAT_EQ (v[68], 0.3f);

    // Half a second: the windows from 0.6 s on start past the end.
    const auto half = rev::irFeatures (bufferOf ({ testsupport::whiteNoise (24000, 32) }), 48000);
    for (int j = 0; j < 20; ++j)
    {
        const double t = 0.005 * std::pow (1000.0, j / 19.0);
        if (t / 1.2 >= 0.5)
            EXPECT_EQ (half[static_cast<size_t> (69 + j)], -80.0f) << "window " << j;
        else
            EXPECT_GT (half[static_cast<size_t> (69 + j)], -80.0f) << "window " << j;
    }
}

// A tone at the start and a short loud burst at the very end hold the 1 kHz band's energy curve
// level, some 6 dB down, for almost 20 s: its slope is flat, so the band reports the decay end, here
// the analysis length (the loud last block leaves no floor to decay into).
TEST (IrFeatures, FlatDecayReportsTheDecayEnd)
{
    const double rate = 8000;
    const size_t length = 160000;
    std::vector<float> x (length);
    const auto start = tone (1000, rate, 480);                  // 60 ms
    const auto end = tone (1000, rate, 8, 5);                   // 1 ms
    std::copy (start.begin(), start.end(), x.begin());
    std::copy (end.begin(), end.end(), x.end() - 8);
    const auto v = rev::irFeatures (bufferOf ({ x }), rate);
    EXPECT_FLOAT_EQ (v[4], static_cast<float> (length / rate));
    EXPECT_EQ (v[89], 0.0f);
}

TEST (OctaveBandSignal, PassesTheCentreAndStopsAnOctaveAway)
{
    // 2 Hz bins: every tone below lies on a bin, so each passes by its weight alone.
    const int32_t size = 4096;
    const double rate = 8192;
    struct Case
    {
        double hz, gain;
    };
    const double halfOctave = std::pow (std::cos (std::log2 (1414.0 / 1000) * std::numbers::pi / 2), 2);
    for (const auto& c : { Case { 1000, 1 }, Case { 1414, halfOctave }, Case { 708, std::pow (std::cos (std::log2 (708.0 / 1000) * std::numbers::pi / 2), 2) },
                           Case { 2000, 0 }, Case { 500, 0 }, Case { 3000, 0 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.hz);
        const auto x = tone (c.hz, rate, size);
        const std::vector<double> signal (x.begin(), x.end());
        const auto y = rev::octaveBandSignal (rev::realSpectrum (signal, size), size, size - 100, rate, 1000);
        ASSERT_EQ (y.size(), static_cast<size_t> (size - 100));
        for (size_t i = 0; i < y.size(); i += 97)
            EXPECT_NEAR (y[i], c.gain * signal[i], 1e-6);  // the float tone's rounding is not all in the band
    }
}

TEST (DecayEndSample, FindsWhereTheDecayMeetsItsFloor)
{
    const double rate = 8000;
    struct Case
    {
        const char* name;
        std::vector<double> y;
        int64_t low, high;
    };
    std::vector<double> decay (16000);  // 60 dB in 0.5 s over a floor at -60 dB, 2 s in all
    std::mt19937 random (3);
    std::normal_distribution<double> gauss (0, 1);
    for (size_t i = 0; i < decay.size(); ++i)
        decay[i] = gauss (random) * std::sqrt (std::pow (10.0, -12.0 * static_cast<double> (i) / rate) + 1e-6);
    std::vector<double> steady (16000);
    for (auto& v : steady)
        v = gauss (random);
    const Case cases[] = {
        // The power 10^(-12 t) + 10^-6 falls to 5 dB above its floor at 0.472 s.
        { "decay into a floor", decay, 3600, 3900 },
        { "steady noise", steady, 16000, 16000 },
        { "nineteen blocks", std::vector<double> (decay.begin(), decay.begin() + 19 * 40 + 39), 799, 799 },
        { "silence", std::vector<double> (4000), 4000, 4000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto end = rev::decayEndSample (c.y, rate);
        EXPECT_GE (end, c.low);
        EXPECT_LE (end, c.high);
        EXPECT_EQ (end % 40 == 0 || end == static_cast<int64_t> (c.y.size()), true);
    }
}

TEST (ThirdOctaveLevels, PeakAtTheToneAndZeroMean)
{
    const double rate = 48000;
    struct Case
    {
        const char* name;
        double hz;
        int64_t from, to;
        long band;
    };
    // 63 x 2^(j/3) Hz: 1000 Hz lies in band 12 (1008 Hz), 6000 Hz in band 20 (6350 Hz).
    const Case cases[] = {
        { "whole", 1000, 0, 4800, 12 },
        { "middle", 1000, 1000, 3000, 12 },
        { "shorter than 64, wider bins than bands", 6000, 10, 50, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = tone (c.hz, rate, 4800);
        const std::vector<double> signal (x.begin(), x.end());
        const auto levels = rev::thirdOctaveLevels (signal, c.from, c.to, rate);
        EXPECT_NEAR (std::accumulate (levels.begin(), levels.end(), 0.0), 0.0, 1e-9);
        EXPECT_EQ (std::max_element (levels.begin(), levels.end()) - levels.begin(), c.band);
    }
    // An empty stretch: every band at the same -300 dB, so all read 0 after the mean.
    const auto empty = rev::thirdOctaveLevels (std::vector<double> (100, 1.0), 100, 50, rate);
    for (double level : empty)
        EXPECT_EQ (level, 0.0);
}
