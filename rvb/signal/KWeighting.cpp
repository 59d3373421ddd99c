/*
 * Measures a stereo signal's mean power after K-weighting, the filtering used for loudness
 * measurement. kWeighting derives a high shelf and a high-pass for the given rate, and
 * kWeightedPower runs each channel through them in that order.
 */
#include "rvb/signal/KWeighting.h"

#include <algorithm>
#include <cmath>

namespace rvb
{

// Recomputes the coefficients for each rate, so the curve is not tied to one. Both sections are
// divided by their leading denominator term, which the filter loop therefore takes as 1.
std::pair<Biquad, Biquad> kWeighting (double sampleRateHz)
{
    // High shelf: 1681.974450955533 Hz, +3.999843853973347 dB, Q 0.7071752369554196.
    const double w1 = 10568.157157295256 / sampleRateHz;
    const double alpha = std::sin (w1) / 1.4143504739108392;
    const double c = std::cos (w1);
    const double a = 1.2589140960092773;
    const double aPlus1 = 2.2589140960092773;
    const double aMinus1 = 0.2589140960092773;
    const double twoA = 2.5178281920185546;
    const double twoSqrtA = 2.2440268233773653;
    const double a0 = aPlus1 - aMinus1 * c + twoSqrtA * alpha;
    Biquad shelf;
    shelf.b0 = a * (aPlus1 + aMinus1 * c + twoSqrtA * alpha) / a0;
    shelf.b1 = -twoA * (aMinus1 + aPlus1 * c) / a0;
    shelf.b2 = a * (aPlus1 + aMinus1 * c - twoSqrtA * alpha) / a0;
    shelf.a1 = 2 * (aMinus1 - aPlus1 * c) / a0;
    shelf.a2 = (aPlus1 - aMinus1 * c - twoSqrtA * alpha) / a0;

    // High-pass: 38.13547087602444 Hz, Q 0.5003270373238773.
    const double w2 = 239.6122302906118 / sampleRateHz;
    const double alpha2 = std::sin (w2) / 1.0006540746477546;
    const double c2 = std::cos (w2);
    const double h0 = 1 + alpha2;
    Biquad highPass;
    highPass.b0 = (1 + c2) / 2 / h0;
    highPass.b1 = -(1 + c2) / h0;
    highPass.b2 = (1 + c2) / 2 / h0;
    highPass.a1 = -2 * c2 / h0;
    highPass.a2 = (1 - alpha2) / h0;
    return { shelf, highPass };
}

double kWeightedPower (const Stereo& signal, double sampleRateHz)
{
    const auto [shelf, highPass] = kWeighting (sampleRateHz);
    double sum = 0;
    for (const auto* channel : { &signal.left, &signal.right })
    {
        // Transposed direct form II, both sections from zero state.
        double s1 = 0, s2 = 0, t1 = 0, t2 = 0;
        for (const float sample : *channel)
        {
            // A NaN or infinity would stay in the recursive state and spoil all later output, so
            // it counts as silence.
            const double x = std::isfinite (sample) ? static_cast<double> (sample) : 0.0;
            const double y = shelf.b0 * x + s1;
            s1 = shelf.b1 * x - shelf.a1 * y + s2;
            s2 = shelf.b2 * x - shelf.a2 * y;
            const double z = highPass.b0 * y + t1;
            t1 = highPass.b1 * y - highPass.a1 * z + t2;
            t2 = highPass.b2 * y - highPass.a2 * z;
            sum += z * z;
        }
    }
    // Averages over both channels, taking them to be as long as the left one. The result is
    // linear, not in dB, and an empty signal gives 0 instead of 0 / 0.
    return sum / std::max (1.0, 2.0 * static_cast<double> (signal.left.size()));
}

} // namespace rvb
