#include "rvb/signal/DecayContext.h"
#include "rvb/signal/DecayTime.h"
#include "rvb/signal/SpectrumSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using rvb::DecayContext;

namespace
{
constexpr double fs = 44100;
constexpr int block = 441;
constexpr int32_t longWindow = 131072;
constexpr int32_t shortWindow = 65536;

struct Point
{
    double block, db;
};

/** Tones at multiples of 100 Hz, inside the estimator's 80 Hz to 10 kHz: whole periods in every
    10 ms block, so each block's mean square is exactly 1. */
double carrier (int64_t n)
{
    constexpr double tones[] = { 300, 700, 1300, 2900, 6100 };
    double sum = 0;
    for (size_t i = 0; i < std::size (tones); ++i)
        sum += std::sin (2 * M_PI * tones[i] * static_cast<double> (n) / fs + static_cast<double> (i));
    return sum * std::sqrt (2.0 / std::size (tones));
}

/** An impulse response of `length` samples whose backward-integrated energy follows the straight
    lines through `points` (block, dB) block by block, then silence: each block is the carrier at a
    constant amplitude, so its energy is the difference of the wanted curve between neighbouring
    blocks. Crossings of -5, -15 and -25 dB lie between blocks. */
std::vector<float> response (const std::vector<Point>& points, int32_t length)
{
    const int span = static_cast<int> (points.back().block) + 1;
    std::vector<double> energy (static_cast<size_t> (span) + 1, 0.0);
    for (int k = 0; k < span; ++k)
    {
        size_t seg = 0;
        while (seg + 2 < points.size() && points[seg + 1].block < k)
            ++seg;
        const auto& a = points[seg];
        const auto& b = points[seg + 1];
        energy[static_cast<size_t> (k)] = std::pow (10.0, (a.db + (b.db - a.db) * (k - a.block) / (b.block - a.block)) / 10);
    }
    std::vector<float> h (static_cast<size_t> (length), 0.0f);
    for (int k = 0; k < span; ++k)
    {
        const double amplitude = std::sqrt (energy[static_cast<size_t> (k)] - energy[static_cast<size_t> (k) + 1]);
        for (int64_t n = k * block; n < (k + 1) * block; ++n)
            h[static_cast<size_t> (n)] = static_cast<float> (amplitude * carrier (n));
    }
    return h;
}

DecayContext::Settings settings (int32_t window, bool shortMode, bool extrapolateTail = false)
{
    return { .windowLength = window, .fftSize = 2 * window, .sampleRate = fs, .shortMode = shortMode, .extrapolateTail = extrapolateTail };
}

/** The sums that a room of impulse response `h` leaves after dry frames whose summed power is
    `power(k)` per bin: cross = H x auto. `noise(k)`, when given, adds what does not follow the dry
    signal. */
rvb::SpectrumSums sumsFor (const std::vector<float>& h, rvb::DecayContext& context, const std::function<double (size_t)>& power,
                           const std::function<std::complex<double> (size_t)>& noise = {})
{
    std::vector<float> padded (h);
    padded.resize (static_cast<size_t> (context.fft.n), 0.0f);
    std::vector<std::complex<float>> transfer (static_cast<size_t> (context.fft.bins));
    context.fft.forward (padded.data(), transfer.data());
    rvb::SpectrumSums sums;
    sums.clear (transfer.size());
    for (size_t k = 0; k < transfer.size(); ++k)
    {
        sums.autoPower[k] = power (k);
        sums.cross[k] = std::complex<double> (transfer[k]) * sums.autoPower[k] + (noise ? noise (k) : 0.0);
    }
    sums.frames = 1;
    return sums;
}

double flat (size_t) { return 1.0; }
} // namespace

// Tb (3 x the time from -5 to -25 dB) moves in 30 ms steps, Ta (6 x the time from -5 to -15 dB) in
// 60 ms steps; the curves put every crossing half a block from a block edge.
TEST (DecayEstimate, ReadsTheDecayOfTheTransferFunction)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        double threshold, expected, tolerance;
    };
    const Case cases[] = {
        { "60 dB per second gives 1.0 s from the 20 dB range", { { 0, 0 }, { 100, -60 } }, 0, 1.0, 0.03 },
        // -5 dB at block 18, -15 at 51, -25 at 84: Tb 1.98 s is not under 1.5 s, so Ta.
        { "30 dB per second gives Ta 2.0 s", { { 0, 0 }, { 1, -0.15 }, { 201, -60.15 } }, 0, 2.0, 0.06 },
        { "30 dB per second passes the linearity test", { { 0, 0 }, { 1, -0.15 }, { 201, -60.15 } }, 0.985, 2.0, 0.06 },
        // Straight from -5 to -15 dB, then bent: Tb is long, Ta is taken, and its test ends at -15 dB.
        { "a bend under -15 dB does not count against Ta",
          { { 0, 0 }, { 1, -0.15 }, { 51, -15.15 }, { 54, -22 }, { 150, -26 }, { 200, -60 } },
          0.985, 2.0, 0.06 },
        // -5 dB at block 10, -15 at 40, -25 at 60: Tb exactly 1.5 s, Ta 1.8 s.
        { "Tb of exactly 1.5 s is not taken by the first rule", { { 0, 0 }, { 9.5, -5 }, { 39.5, -15 }, { 59.5, -25 }, { 120, -40 } }, 0, 1.8, 1e-6 },
        // Fast to -20 dB, then slow: Tb 1.2 s from crossings at blocks 10 and 50.
        { "a bent curve gives its crossing time without the test", { { 0, 0 }, { 9.5, -5 }, { 19.5, -20 }, { 49.5, -25 }, { 100, -50 } }, 0, 1.2, 1e-6 },
        { "a bent curve fails the linearity test", { { 0, 0 }, { 9.5, -5 }, { 19.5, -20 }, { 49.5, -25 }, { 100, -50 } }, 0.985, 0.0, 0 },
        { "a curve that never falls 5 dB", { { 0, 0 }, { 150, -4 } }, 0, 0.0, 0 },
    };
    DecayContext context (settings (longWindow, false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sums = sumsFor (response (c.points, longWindow), context, flat);
        EXPECT_NEAR (rvb::estimateDecayTime (sums, context, c.threshold), c.expected, c.tolerance);
    }
}

TEST (DecayEstimate, WithoutDryEnergyInTheBandThereIsNothingToRead)
{
    DecayContext context (settings (longWindow, false));
    const auto h = response ({ { 0, 0 }, { 100, -60 } }, longWindow);
    const auto hz = [] (size_t k) { return static_cast<double> (k) * fs / (2 * longWindow); };
    struct Case
    {
        const char* name;
        std::function<double (size_t)> power;
        double expected;
    };
    const Case cases[] = {
        { "all bins", flat, 1.0 },
        { "all-zero auto sums", [] (size_t) { return 0.0; }, 0 },
        { "only under 80 Hz", [&] (size_t k) { return hz (k) < 80 ? 1e6 : 0.0; }, 0 },
        { "only over 10 kHz", [&] (size_t k) { return hz (k) > 10000 ? 1e6 : 0.0; }, 0 },
        { "negative sums count as none", [] (size_t) { return -1.0; }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (rvb::estimateDecayTime (sumsFor (h, context, c.power), context, 0), c.expected, 0.03);
    }
}

// Bins where the dry signal is weak carry mostly what does not follow it. A short track has few
// frames to average that away, so its regulariser follows the neighbouring bins' power and keeps
// those bins quiet; the plain regulariser lets them fill the response with noise. (The weak bins
// keep away from the carrier's tones, so quietening them costs the response nothing.)
TEST (DecayEstimate, ShortModeRegulariserQuietensWeakBins)
{
    const auto h = response ({ { 0, 0 }, { 100, -60 } }, shortWindow);
    const auto weak = [] (size_t k) {
        const double f = static_cast<double> (k) * fs / (2 * shortWindow);
        return k % 3 == 0 && std::abs (std::remainder (f, 100.0)) > 20;
    };
    std::mt19937 random (7);
    std::normal_distribution<double> gauss (0, 1);
    std::vector<std::complex<double>> noise (static_cast<size_t> (shortWindow + 1));
    for (size_t k = 0; k < noise.size(); ++k)
        if (weak (k))
            noise[k] = { 0.2 * gauss (random), 0.2 * gauss (random) };
    const auto unrelated = [&] (size_t k) { return noise[k]; };
    const auto power = [&] (size_t k) { return weak (k) ? 1e-4 : 1.0; };

    DecayContext shortContext (settings (shortWindow, true));
    DecayContext plainContext (settings (shortWindow, false));
    const double shortValue = rvb::estimateDecayTime (sumsFor (h, shortContext, power, unrelated), shortContext, 0);
    const double plainValue = rvb::estimateDecayTime (sumsFor (h, plainContext, power, unrelated), plainContext, 0);
    EXPECT_NEAR (shortValue, 1.0, 0.03);
    EXPECT_GT (std::abs (plainValue - 1.0), 0.1) << plainValue;
}

// A short track's response is cut at the end of its quietest 100 ms block from the middle of the
// window on, so what comes after it does not count as the noise floor.
TEST (DecayEstimate, ShortModeCutsAtTheQuietestBlock)
{
    // At 44.1 kHz the blocks start at 30870 and the last whole one ends at 61740.
    auto h = response ({ { 0, 0 }, { 100, -60 } }, shortWindow);
    for (int64_t n = 62000; n < shortWindow; ++n)
        h[static_cast<size_t> (n)] = static_cast<float> (0.05 * carrier (n));
    DecayContext shortContext (settings (shortWindow, true));
    DecayContext plainContext (settings (shortWindow, false));
    const double shortValue = rvb::estimateDecayTime (sumsFor (h, shortContext, flat), shortContext, 0);
    const double plainValue = rvb::estimateDecayTime (sumsFor (h, plainContext, flat), plainContext, 0);
    EXPECT_NEAR (shortValue, 1.0, 0.03);
    EXPECT_GT (std::abs (plainValue - 1.0), 0.1) << plainValue;

    // A louder block early in the second half moves the cut there; the decay is long over by then.
    auto early = response ({ { 0, 0 }, { 100, -60 } }, shortWindow);
    for (int64_t n = 35280; n < shortWindow; ++n)
        early[static_cast<size_t> (n)] = static_cast<float> (0.05 * carrier (n));
    for (int64_t n = 30870; n < 35280; ++n)
        early[static_cast<size_t> (n)] = 0.0f;
    EXPECT_NEAR (rvb::estimateDecayTime (sumsFor (early, shortContext, flat), shortContext, 0), 1.0, 0.03);
}

TEST (DecayEstimate, SumsOfAnotherSizeAreRefused)
{
    DecayContext context (settings (shortWindow, false));
    rvb::SpectrumSums sums;
    sums.clear (100);
    EXPECT_THROW (rvb::estimateDecayTime (sums, context, 0), std::invalid_argument);
    EXPECT_THROW (DecayContext (settings (0, false)), std::invalid_argument);
}
