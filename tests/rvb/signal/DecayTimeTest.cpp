#include "rvb/signal/DecayTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double fs = 44100;
constexpr int block = 441;

struct Point
{
    double block, db;
};

/** An impulse response whose backward-integrated energy follows the straight lines through `points`
    (block index, dB) block by block, followed by silence. Each block holds a constant amplitude, so
    the estimator's block energies are exactly the differences of the wanted curve. The crossings
    of -5, -15 and -25 dB are put between blocks, so that no level lies on a threshold. */
std::vector<float> curve (const std::vector<Point>& points)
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
        const double db = a.db + (b.db - a.db) * (k - a.block) / (b.block - a.block);
        energy[static_cast<size_t> (k)] = std::pow (10.0, db / 10);
    }
    // The silence after the curve makes up the last fifth, so the noise floor is 0.
    std::vector<float> ir (static_cast<size_t> ((span + span / 3 + 5) * block), 0.0f);
    for (int k = 0; k < span; ++k)
    {
        const auto amplitude = static_cast<float> (std::sqrt (energy[static_cast<size_t> (k)] - energy[static_cast<size_t> (k) + 1]));
        std::fill (ir.begin() + k * block, ir.begin() + (k + 1) * block, amplitude);
    }
    return ir;
}

/** Gaussian noise under an exponential envelope that falls 60 dB in `t60` seconds, over `seconds`,
    with a constant noise floor of `floorDb` against the start (none when -inf). */
std::vector<float> decayingNoise (double t60, double seconds, double floorDb, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0, 1);
    std::vector<float> ir (static_cast<size_t> (seconds * fs));
    const double floorAmplitude = std::pow (10.0, floorDb / 20);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = static_cast<float> (noise (random) * std::pow (10.0, -3.0 * static_cast<double> (i) / fs / t60)
                                    + floorAmplitude * noise (random));
    return ir;
}
} // namespace

TEST (DecayTime, ChoosesBetweenT20AndT10)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        double expected;
    };
    const Case cases[] = {
        // t5 0.10 s, t15 0.30 s, t25 0.50 s.
        { "T20 1.2 s under 1.5 s is taken", { { 0, 0 }, { 9.5, -5 }, { 29.5, -15 }, { 49.5, -25 }, { 100, -50 } }, 1.2 },
        // t5 0.10, t15 0.40, t25 0.80: T10 1.8, T20 2.1.
        { "T20 2.1 s gives way to T10 1.8 s", { { 0, 0 }, { 9.5, -5 }, { 39.5, -15 }, { 79.5, -25 }, { 120, -40 } }, 1.8 },
        // t5 0.10, t15 0.25, never -25: T10 0.9, T20 0.
        { "no -25 dB crossing leaves T10 0.9 s", { { 0, 0 }, { 9.5, -5 }, { 24.5, -15 }, { 60, -20 } }, 0.9 },
        // t5 = t15 = 0.10 (one step from -4.5 to -15.5 dB), t25 0.80: T10 0, T20 2.1.
        { "no T10 leaves T20 2.1 s", { { 0, 0 }, { 9, -4.5 }, { 10, -15.5 }, { 79.5, -25 }, { 120, -40 } }, 2.1 },
        { "a curve that never falls 5 dB", { { 0, 0 }, { 100, -4 } }, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ir = curve (c.points);
        EXPECT_NEAR (rvb::estimateDecayTime (ir, false, fs, 0), c.expected, 1e-9);
    }
}

TEST (DecayTime, NothingToReadGivesZero)
{
    EXPECT_EQ (rvb::estimateDecayTime ({}, false, fs, 0), 0.0);
    EXPECT_EQ (rvb::estimateDecayTime (std::vector<float> (50000, 0.0f), false, fs, 0), 0.0);
    // 20 whole blocks are the least that is read; 19 and a bit are not.
    const auto ir = decayingNoise (0.1, 1.0, -200, 1);
    EXPECT_EQ (rvb::estimateDecayTime ({ ir.begin(), ir.begin() + 20 * block - 1 }, false, fs, 0), 0.0);
    EXPECT_GT (rvb::estimateDecayTime ({ ir.begin(), ir.begin() + 20 * block }, false, fs, 0), 0.0);
    // A sample rate that gives no whole block reads nothing.
    EXPECT_EQ (rvb::estimateDecayTime (ir, false, 0, 0), 0.0);
}

// Exponentially decaying noise of a known T60. The T20 read off the backward-integrated curve has
// the 10 ms block as its resolution (3 x 0.01 s either way at each crossing, so up to 0.06 s), and
// the noise's own fluctuation adds a few per cent; T10, taken from 1.5 s on, has twice the
// resolution error. 5% + 0.06 s covers both without hiding a wrong slope or a wrong factor.
TEST (DecayTime, ReadsKnownDecays)
{
    for (const double t60 : { 0.3, 0.8, 1.5, 3.0 })
    {
        SCOPED_TRACE (t60);
        const auto ir = decayingNoise (t60, std::max (1.0, 1.2 * t60), -200, static_cast<unsigned> (t60 * 10));
        EXPECT_NEAR (rvb::estimateDecayTime (ir, false, fs, 0), t60, 0.05 * t60 + 0.06);
    }
}

TEST (DecayTime, FitThresholdRefusesBentCurves)
{
    const auto straight = curve ({ { 0, 0 }, { 9.5, -5 }, { 29.5, -15 }, { 49.5, -25 }, { 100, -50 } });
    EXPECT_NEAR (rvb::estimateDecayTime (straight, false, fs, 0.99), 1.2, 1e-9);
    // A knee between -5 and -25 dB: fast, then slow.
    const auto bent = curve ({ { 0, 0 }, { 9.5, -5 }, { 12.5, -20 }, { 79.5, -25 }, { 120, -40 } });
    EXPECT_GT (rvb::estimateDecayTime (bent, false, fs, 0), 0.0);
    EXPECT_EQ (rvb::estimateDecayTime (bent, false, fs, 0.9), 0.0);
}

// A noise floor cuts the integrated curve short, which bends its end down and shortens the reading.
// Adding back the energy the floor hides, from the decay's own slope, brings it closer.
TEST (DecayTime, TailCompensationUndoesTheFloorsTruncation)
{
    const double t60 = 1.0;
    for (const double floorDb : { -20.0, -25.0, -30.0 })
    {
        SCOPED_TRACE (floorDb);
        const auto ir = decayingNoise (t60, 3.0, floorDb, 5);
        const double plain = rvb::estimateDecayTime (ir, false, fs, 0);
        const double compensated = rvb::estimateDecayTime (ir, true, fs, 0);
        EXPECT_LT (plain, 0.95 * t60);
        EXPECT_NEAR (compensated, t60, 0.05 * t60);
        EXPECT_LT (std::abs (compensated - t60), std::abs (plain - t60));
    }
}
