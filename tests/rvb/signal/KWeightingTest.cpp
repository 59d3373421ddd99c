#include "rvb/signal/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <limits>
#include <numbers>

namespace
{
/** |H|^2 of a section given as raw coefficients, evaluated on its own. */
double responsePower (const double (&b)[3], const double (&a)[2], double f, double fs)
{
    const auto z1 = std::polar (1.0, -2 * std::numbers::pi * f / fs);
    return std::norm ((b[0] + b[1] * z1 + b[2] * z1 * z1) / (1.0 + a[0] * z1 + a[1] * z1 * z1));
}

double decibels (double power) { return 10 * std::log10 (power); }

std::vector<float> sine (double f, double fs, int count, double amplitude)
{
    std::vector<float> x (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2 * std::numbers::pi * f * i / fs));
    return x;
}
} // namespace

// The published K-weighting filter of ITU-R BS.1770 at 48 kHz (its two coefficient tables) is the
// reference. Our sections put the curve's nominal parameters into the common biquad high-shelf and
// high-pass formulas instead, which every stored room level and band spectrum rests on. That shelf's
// transition is a little softer than the published one: it stays within 0.1 dB of the reference at
// the ends of the band and reads up to 0.45 dB under it between 700 Hz and 3 kHz.
TEST (KWeighting, FollowsThePublishedResponseAt48k)
{
    const double shelfB[3] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double shelfA[2] = { -1.69065929318241, 0.73248077421585 };
    const double highPassB[3] = { 1.0, -2.0, 1.0 };
    const double highPassA[2] = { -1.99004745483398, 0.99007225036621 };
    struct Case
    {
        double frequency, reference, below;  // reference response in dB; how far under it ours may read
    };
    const Case cases[] = {
        { 40, -5.57, 0.1 }, { 100, -1.13, 0.1 }, { 1000, 0.70, 0.3 }, { 2000, 3.07, 0.45 }, { 10000, 4.04, 0.1 }, { 20000, 4.04, 0.1 },
    };
    const auto [shelf, highPass] = rvb::kWeighting (48000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        const double reference = decibels (responsePower (shelfB, shelfA, c.frequency, 48000)
                                           * responsePower (highPassB, highPassA, c.frequency, 48000));
        EXPECT_NEAR (reference, c.reference, 0.01);  // the landmarks of the published curve
        const double ours = decibels (shelf.powerGain (c.frequency, 48000) * highPass.powerGain (c.frequency, 48000));
        std::printf ("K-weighting at %.0f Hz: %.3f dB, published %.3f dB\n", c.frequency, ours, reference);
        EXPECT_LE (ours, reference + 0.02);
        EXPECT_GE (ours, reference - c.below);
    }
}

TEST (KWeighting, PowerGainOfSimpleSections)
{
    struct Case
    {
        const char* name;
        rvb::Biquad section;
        double frequency, expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "identity", {}, 1234, 1.0 },
        { "one-sample delay", { 0, 1, 0, 0, 0 }, 5000, 1.0 },
        { "two-tap average at Nyquist", { 0.5, 0.5, 0, 0, 0 }, 22050, 0.0 },
        { "two-tap average at DC", { 0.5, 0.5, 0, 0, 0 }, 0, 1.0 },
        { "double pole at DC", { 1, 0, 0, -2, 1 }, 0, inf },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (std::isinf (c.expected))
        {
            EXPECT_EQ (c.section.powerGain (c.frequency, 44100), inf);
        }
        else
        {
            EXPECT_NEAR (c.section.powerGain (c.frequency, 44100), c.expected, 1e-12);
        }
    }
}

TEST (KWeighting, WeightedPowerOfASine)
{
    constexpr double fs = 48000;
    const auto [shelf, highPass] = rvb::kWeighting (fs);
    for (const double f : { 100.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE (f);
        // Ten seconds, so the filters' start-up is a negligible share of the mean.
        const rvb::Stereo s { sine (f, fs, 480000, 0.5), sine (f, fs, 480000, 0.25) };
        const double expected = (0.125 + 0.03125) / 2 * shelf.powerGain (f, fs) * highPass.powerGain (f, fs);
        EXPECT_NEAR (rvb::kWeightedPower (s, fs), expected, expected * 0.002);
    }
}

TEST (KWeighting, WeightedPowerEdgeCases)
{
    EXPECT_EQ (rvb::kWeightedPower (rvb::Stereo {}, 44100), 0.0);

    // Non-finite samples count as silence.
    auto clean = sine (440, 44100, 20000, 0.5);
    auto dirty = clean;
    for (size_t i : { 10u, 500u, 19999u })
    {
        clean[i] = 0.0f;
        dirty[i] = i == 500 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    const double power = rvb::kWeightedPower ({ dirty, dirty }, 44100);
    EXPECT_TRUE (std::isfinite (power));
    EXPECT_EQ (power, rvb::kWeightedPower ({ clean, clean }, 44100));
}
