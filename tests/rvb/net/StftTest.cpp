/*
 * Checks rvb::Stft against the slow double-precision formulas in SpectralReference.h: first the
 * window, then the forward transform and its shortest accepted length, then the inverse. Spectra
 * are stored bin by bin, as spectrum[bin * frames + frame], so one bin's values for all frames lie
 * together. The inverse tests build their spectra with forward(), so they rely on it being right.
 */
#include "rvb/net/Stft.h"

#include "tests/rvb/net/SpectralReference.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
// Largest absolute difference over the length of a; b must be at least as long.
double maxError (const std::vector<float>& a, const std::vector<double>& b)
{
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

TEST (Stft, WindowIsThePeriodicHann)
{
    const rvb::Stft stft;
    ASSERT_EQ (stft.window.size(), 2048u);
    EXPECT_EQ (stft.window[0], 0.0f);
    EXPECT_EQ (stft.window[512], 0.5f);
    EXPECT_EQ (stft.window[1024], 1.0f);  // periodic: the peak is at 2048 / 2, not at 2047 / 2
    EXPECT_EQ (stft.window[1536], 0.5f);
    for (int j = 0; j < 2048; j += 97)
    {
        // Exact equality: the window has to be the double-precision value rounded once to float.
        EXPECT_EQ (stft.window[static_cast<size_t> (j)], static_cast<float> (spectral::hann (j)));
        EXPECT_EQ (stft.windowSquared[static_cast<size_t> (j)], stft.window[static_cast<size_t> (j)] * stft.window[static_cast<size_t> (j)]);
    }
    // No inverse has run yet, so no frame count is cached.
    EXPECT_EQ (stft.cachedFrames, -1);
}

TEST (Stft, ForwardIsTheCentredMirroredTransformBinMajor)
{
    // A length that is no multiple of the hop: the last frame still lies inside the padding.
    const int n = 2048 + 300;
    const auto x = testsupport::whiteNoise (n, 3);
    rvb::Stft stft;
    // 2348 / 512 + 1 = 5 frames. The last one covers padded samples 2048 to 4095, and the padded
    // signal has 2348 + 2048 = 4396.
    const int frames = static_cast<int> (rvb::Stft::framesFor (n));
    ASSERT_EQ (frames, 5);
    std::vector<std::complex<float>> out (static_cast<size_t> (frames * 1025));
    stft.forward (x.data(), n, out.data());

    const auto p = spectral::mirrored (x.data(), n);
    // Frame 0 reaches into the left mirror, frame 2 lies wholly inside the signal, and the last
    // frame reaches into the right mirror.
    for (const int t : { 0, 2, frames - 1 })
        for (const int k : { 0, 1, 37, 512, 1023, 1024 })
        {
            SCOPED_TRACE (testing::Message() << "frame " << t << " bin " << k);
            std::complex<double> expected;
            // The product j * k is reduced modulo 2048 as an integer, which keeps the angle within
            // one turn and avoids the rounding error of large arguments.
            for (int j = 0; j < 2048; ++j)
                expected += spectral::hann (j) * p[static_cast<size_t> (512 * t + j)]
                            * std::polar (1.0, -2 * std::numbers::pi * ((j * k) % 2048) / 2048.0);
            const auto got = out[static_cast<size_t> (k * frames + t)];
            EXPECT_NEAR (got.real(), expected.real(), 2e-3);
            EXPECT_NEAR (got.imag(), expected.imag(), 2e-3);
        }
}

TEST (Stft, ForwardRefusesSignalsTheMirrorCannotCover)
{
    rvb::Stft stft;
    // Room for 4 frames; the one accepted length, 1025, needs 1025 / 512 + 1 = 3.
    std::vector<std::complex<float>> out (4 * 1025);
    const auto x = testsupport::whiteNoise (1025, 1);
    // Mirroring 1024 samples without repeating the edge reads x[1024], so 1025 samples is the
    // least that works and 1024 is the closest length to refuse.
    for (const int n : { 0, 512, 1024 })
    {
        SCOPED_TRACE (n);
        try
        {
            stft.forward (x.data(), n, out.data());
            // Records the failure without leaving the test, so the remaining lengths are still
            // tried.
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "R625");
        }
    }
    EXPECT_NO_THROW (stft.forward (x.data(), 1025, out.data()));
}

TEST (Stft, InverseGivesBackTheWindowLessWhatItsDcBinsHeld)
{
    // The inverse of a window of C samples gives exactly C samples back; with the DC bins cleared it
    // loses exactly the share the reference works out. Lengths change between calls so that the
    // cached envelope has to follow.
    rvb::Stft stft;
    // Multiples of 512, so 512 * (frames - 1) equals n: 1536 gives 4 frames. Returning to 4096
    // after 1536 shows whether the envelope is rebuilt in both directions.
    for (const int n : { 4096, 1536, 4096, 8192 })
    {
        SCOPED_TRACE (n);
        const auto x = testsupport::whiteNoise (n, static_cast<unsigned> (n));
        const auto frames = rvb::Stft::framesFor (n);
        EXPECT_EQ (frames, n / 512 + 1);
        std::vector<std::complex<float>> spectrum (static_cast<size_t> (frames * 1025));
        stft.forward (x.data(), n, spectrum.data());

        // One extra element holds a marker that must survive the inverse.
        std::vector<float> back (static_cast<size_t> (n) + 1, 123.0f);
        stft.inverse (spectrum.data(), frames, back.data());
        EXPECT_EQ (stft.cachedFrames, frames);
        EXPECT_EQ (back[static_cast<size_t> (n)], 123.0f) << "wrote past C samples";
        back.pop_back();
        EXPECT_LT (maxError (back, std::vector<double> (x.begin(), x.end())), 1e-5);

        // The first `frames` entries are bin 0 of each frame, so this clears DC and nothing else.
        // The second inverse then runs with an unchanged frame count.
        std::fill (spectrum.begin(), spectrum.begin() + frames, std::complex<float> (0, 0));
        stft.inverse (spectrum.data(), frames, back.data());
        const auto share = spectral::dcShare (x.data(), n);
        std::vector<double> expected (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            expected[i] = x[i] - share[i];
        EXPECT_LT (maxError (back, expected), 1e-5);
    }
}

TEST (Stft, InverseIgnoresTheImaginaryPartsOfTheEdgeBins)
{
    const int n = 2048;
    const auto x = testsupport::whiteNoise (n, 9);
    rvb::Stft stft;
    const auto frames = rvb::Stft::framesFor (n);
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (frames * 1025));
    stft.forward (x.data(), n, spectrum.data());
    std::vector<float> plain (static_cast<size_t> (n)), disturbed (plain.size());
    stft.inverse (spectrum.data(), frames, plain.data());
    // Bins 0 and 1024 of a real signal's transform are purely real, so whatever is put in their
    // imaginary parts must leave the output identical, with no tolerance.
    for (int64_t t = 0; t < frames; ++t)
    {
        spectrum[static_cast<size_t> (t)].imag (5.0f);
        spectrum[static_cast<size_t> (1024 * frames + t)].imag (-5.0f);
    }
    stft.inverse (spectrum.data(), frames, disturbed.data());
    EXPECT_EQ (plain, disturbed);
}
