/*
 * Checks the FFT wrapper in single and double precision against a directly summed DFT and by
 * forward and inverse round trips, also with several threads planning at once. Each use calls
 * reset (n) first, which sets the length and `bins`, then passes its own buffers of n samples and
 * `bins` complex values to forward and inverse. Neither direction normalises by itself, so a round
 * trip needs the factor 1 / n given to inverse.
 */
#include "rvb/signal/RealFft.h"

#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    return testsupport::whiteNoise (n, seed);
}

/** The unnormalised DFT of a real signal, bins 0..n/2, in double. */
template <typename Sample>
std::vector<std::complex<double>> slowDft (const std::vector<Sample>& x)
{
    const auto n = x.size();
    std::vector<std::complex<double>> out (n / 2 + 1);
    // The product j * k is reduced modulo n so that the angle stays within one turn and loses no
    // accuracy to large arguments.
    for (size_t k = 0; k < out.size(); ++k)
        for (size_t j = 0; j < n; ++j)
            out[k] += static_cast<double> (x[j]) * std::polar (1.0, -2 * std::numbers::pi * static_cast<double> ((j * k) % n) / static_cast<double> (n));
    return out;
}
} // namespace

// One object goes through growing and shrinking lengths, so anything left over from 131072 would
// show at 9. `bins` is n / 2 + 1 in integer division: 9 gives 5 and 1 gives 1.
TEST (RealFft, ResetSizesTheObject)
{
    struct Case
    {
        int32_t n, bins;
    };
    rvb::RealFft fft;
    EXPECT_EQ (fft.n, 0);
    EXPECT_EQ (fft.plan, nullptr);
    for (const auto& c : { Case { 2048, 1025 }, Case { 131072, 65537 }, Case { 9, 5 }, Case { 1, 1 }, Case { 2, 2 } })
    {
        fft.reset (c.n);
        EXPECT_EQ (fft.n, c.n);
        EXPECT_EQ (fft.bins, c.bins);
        EXPECT_NE (fft.plan, nullptr);
        EXPECT_EQ (fft.work, std::vector<float> (static_cast<size_t> (c.n), 0.0f));
    }
    EXPECT_THROW (fft.reset (0), std::invalid_argument);
    EXPECT_EQ (fft.n, 2);  // a refused reset keeps the previous length
}

TEST (RealFft, ForwardIsTheUnnormalisedDft)
{
    rvb::RealFft fft;
    for (const int n : { 1, 2, 7, 8, 15, 64, 1000 })
    {
        SCOPED_TRACE (n);
        const auto x = noise (n, static_cast<unsigned> (n));
        fft.reset (n);
        // The fill of 99 makes a bin that forward leaves unwritten fail the comparison.
        std::vector<std::complex<float>> out (static_cast<size_t> (fft.bins), { 99.0f, 99.0f });
        fft.forward (x.data(), out.data());
        const auto want = slowDft (x);
        ASSERT_EQ (out.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
        {
            // Bins of noise grow with the square root of n, and the tolerance grows with them:
            // about 0.0032 at n = 1000.
            EXPECT_NEAR (out[k].real(), want[k].real(), 1e-4 * std::sqrt (n));
            EXPECT_NEAR (out[k].imag(), want[k].imag(), 1e-4 * std::sqrt (n));
        }
        EXPECT_EQ (out[0].imag(), 0.0f);
        if (n % 2 == 0)
        {
            EXPECT_EQ (out.back().imag(), 0.0f);
        }
    }
}

TEST (RealFft, InverseWithOneOverNUndoesForward)
{
    rvb::RealFft fft;
    for (const int n : { 1, 2, 9, 2048, 131072 })
    {
        SCOPED_TRACE (n);
        const auto x = noise (n, 3);
        fft.reset (n);
        std::vector<std::complex<float>> spectrum (static_cast<size_t> (fft.bins));
        fft.forward (x.data(), spectrum.data());
        // The imaginary parts of DC and, for even n, of the last bin have no meaning and are ignored.
        spectrum.front().imag (5.0f);
        // For odd n above 1 the last bin has a meaningful imaginary part, and overwriting it would
        // spoil the round trip.
        if (n % 2 == 0)
            spectrum.back().imag (-5.0f);
        std::vector<float> back (static_cast<size_t> (n));
        fft.inverse (spectrum.data(), back.data(), 1.0f / static_cast<float> (n));
        double worst = 0;
        for (size_t i = 0; i < back.size(); ++i)
            worst = std::max (worst, std::abs (static_cast<double> (back[i]) - x[i]));
        EXPECT_LT (worst, 1e-5);
    }
}

// Bin 2 and its implied conjugate add up to 8 times the sine, which the factor 0.25 turns into 2
// times; at j = 1 the angle is a quarter turn and the output 2.0.
TEST (RealFft, InverseScalesByTheFactor)
{
    rvb::RealFft fft;
    fft.reset (8);
    std::vector<std::complex<float>> spectrum (5);
    spectrum[2] = { 0.0f, -4.0f };  // 4 x sin(2 pi 2 j / 8) unnormalised ...
    std::vector<float> out (8);
    fft.inverse (spectrum.data(), out.data(), 0.25f);  // ... times 2 for both halves, times 0.25
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR (out[static_cast<size_t> (j)], 2.0 * std::sin (2 * std::numbers::pi * 2 * j / 8), 1e-6);
}

// Planning is serialised inside; each thread owns its object. Run under a thread sanitizer this shows
// a missing lock; without one it still checks that concurrent plans give correct transforms.
TEST (RealFft, ObjectsOnSeveralThreadsPlanAtOnce)
{
    std::vector<std::thread> threads;
    // Starting at 1.0 makes a thread that never stores its result fail the check. Each thread
    // writes only its own element, so the vector needs no lock, but it must not be resized while
    // they run.
    std::vector<double> worst (8, 1.0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &worst] {
            double w = 0;
            for (int round = 0; round < 20; ++round)
            {
                // Lengths run from 256 to 289 and overlap between threads: t = 0 in round 2 and t
                // = 1 in round 0 both use 258, so equal and different lengths are planned side by
                // side.
                const int n = 256 + 2 * t + round;
                rvb::RealFft fft;
                fft.reset (n);
                const auto x = noise (n, static_cast<unsigned> (t * 100 + round));
                std::vector<std::complex<float>> spectrum (static_cast<size_t> (fft.bins));
                std::vector<float> back (static_cast<size_t> (n));
                fft.forward (x.data(), spectrum.data());
                fft.inverse (spectrum.data(), back.data(), 1.0f / static_cast<float> (n));
                for (int i = 0; i < n; ++i)
                    w = std::max (w, std::abs (static_cast<double> (back[static_cast<size_t> (i)]) - x[static_cast<size_t> (i)]));
            }
            worst[static_cast<size_t> (t)] = w;
        });
    // Joining has to come before `worst` is read, as it makes the threads' writes visible here.
    for (auto& t : threads)
        t.join();
    for (const double w : worst)
        EXPECT_LT (w, 1e-5);
}

// The double-precision twin: the same transforms, accurate far beyond what single precision reaches.
TEST (RealFftDouble, ForwardAndInverseHoldDoublePrecision)
{
    rvb::RealFftDouble fft;
    for (const int n : { 1, 2, 7, 8, 15, 300, 1000 })
    {
        SCOPED_TRACE (n);
        const auto single = noise (n, static_cast<unsigned> (n + 50));
        std::vector<double> x (single.begin(), single.end());
        x[0] += 1e-9;  // a detail below single precision's resolution
        fft.reset (n);
        EXPECT_EQ (fft.bins, n / 2 + 1);
        std::vector<std::complex<double>> spectrum (static_cast<size_t> (fft.bins), { 99.0, 99.0 });
        fft.forward (x.data(), spectrum.data());
        const auto want = slowDft (x);
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_LT (std::abs (spectrum[k] - want[k]), 1e-11 * n);
        EXPECT_EQ (spectrum[0].imag(), 0.0);
        std::vector<double> back (static_cast<size_t> (n));
        fft.inverse (spectrum.data(), back.data(), 1.0 / n);
        for (size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR (back[i], x[i], 1e-13);
    }
    // Negative lengths are refused just like 0.
    EXPECT_THROW (fft.reset (-1), std::invalid_argument);
}

/** The largest error of a forward and inverse transform of noise of `n` samples. */
template <typename Sample>
double roundTripError (int n, unsigned seed)
{
    // The noise is single precision and widens to double exactly, so both precisions transform the
    // same values.
    const auto single = noise (n, seed);
    const std::vector<Sample> x (single.begin(), single.end());
    rvb::RealFftOf<Sample> fft;
    fft.reset (n);
    std::vector<std::complex<Sample>> spectrum (static_cast<size_t> (fft.bins));
    std::vector<Sample> back (static_cast<size_t> (n));
    fft.forward (x.data(), spectrum.data());
    fft.inverse (spectrum.data(), back.data(), Sample (1) / static_cast<Sample> (n));
    double worst = 0;
    for (size_t i = 0; i < back.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (back[i]) - static_cast<double> (x[i])));
    return worst;
}

// Both precisions plan under the one lock; threads of either kind may plan at once.
TEST (RealFftDouble, PlansBesideSinglePrecisionOnOtherThreads)
{
    std::vector<std::thread> threads;
    std::vector<double> worstOverTolerance (4, 1.0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &worstOverTolerance] {
            double w = 0;
            for (int round = 0; round < 20; ++round)
            {
                const int n = 300 + 2 * t + round;
                const auto seed = static_cast<unsigned> (t * 100 + round);
                // Even t runs single and odd t double precision. Dividing each error by its own
                // tolerance lets one limit of 1 judge both: a float error of 3e-6 and a double
                // error of 3e-14 each count as 0.3.
                w = std::max (w, t % 2 == 0 ? roundTripError<float> (n, seed) / 1e-5 : roundTripError<double> (n, seed) / 1e-13);
            }
            worstOverTolerance[static_cast<size_t> (t)] = w;
        });
    for (auto& t : threads)
        t.join();
    for (const double w : worstOverTolerance)
        EXPECT_LT (w, 1.0);
}
