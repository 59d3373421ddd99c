/*
 * Computes coefficients for second-order sections, evaluates their response, and supplies section
 * qualities and band edges. The bell and shelves take an angle and are divided by a0 in
 * normalised, while the two pass filters take K and have that division built into their formulas.
 */
#include "rooms/Biquad.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rev
{
namespace
{
Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// Each section adds 12 dB per octave, so four give 48. butterworthQs returns views of these
// arrays, which are static and stay valid.
constexpr std::array<double, 1> kOneSection { 0.7071 };
constexpr std::array<double, 2> kTwoSections { 0.5412, 1.3066 };
constexpr std::array<double, 4> kFourSections { 0.5098, 0.6013, 0.9000, 2.5629 };
} // namespace

// The gain at w0 is amplitude squared: 6 dB means amplitude 1.4125 and a peak of about 1.995.
// Neither q nor amplitude may be zero.
Biquad Biquad::bell (double w0, double amplitude, double q)
{
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cosW = std::cos (w0);
    return normalised (1.0 + alpha * amplitude, -2.0 * cosW, 1.0 - alpha * amplitude,
                       1.0 + alpha / amplitude, -2.0 * cosW, 1.0 - alpha / amplitude);
}

// Reaches amplitude squared at 0 Hz and 1 at half the sample rate; highShelf mirrors this.
Biquad Biquad::lowShelf (double w0, double amplitude, double shelfQ)
{
    const double a = amplitude;
    const double cosW = std::cos (w0);
    const double beta = std::sqrt (a) * std::sin (w0) / std::clamp (shelfQ, 0.3, 2.0);
    return normalised (a * ((a + 1) - (a - 1) * cosW + beta), 2 * a * ((a - 1) - (a + 1) * cosW),
                       a * ((a + 1) - (a - 1) * cosW - beta), (a + 1) + (a - 1) * cosW + beta,
                       -2 * ((a - 1) + (a + 1) * cosW), (a + 1) + (a - 1) * cosW - beta);
}

Biquad Biquad::highShelf (double w0, double amplitude, double shelfQ)
{
    const double a = amplitude;
    const double cosW = std::cos (w0);
    const double beta = std::sqrt (a) * std::sin (w0) / std::clamp (shelfQ, 0.3, 2.0);
    return normalised (a * ((a + 1) + (a - 1) * cosW + beta), -2 * a * ((a - 1) + (a + 1) * cosW),
                       a * ((a + 1) + (a - 1) * cosW - beta), (a + 1) - (a - 1) * cosW + beta,
                       2 * ((a - 1) - (a + 1) * cosW), (a + 1) - (a - 1) * cosW - beta);
}

// The numerator n (1 - z^-1)^2 is zero at 0 Hz. With k = 1 and q = 0.7071, n is 0.293, a1 is 0 and
// a2 about 0.172.
Biquad Biquad::highPass (double k, double q)
{
    const double n = 1.0 / (1.0 + k / q + k * k);
    return { n, -2.0 * n, n, 2.0 * n * (k * k - 1.0), n * (1.0 - k / q + k * k) };
}

// Its double zero lies at half the sample rate. k must not be zero.
Biquad Biquad::lowPass (double k, double q)
{
    const double u = 1.0 / k;
    const double m = 1.0 / (1.0 + u / q + u * u);
    return { m, 2.0 * m, m, 2.0 * m * (1.0 - u * u), m * (1.0 - u / q + u * u) };
}

std::complex<double> Biquad::response (std::complex<double> zInverse) const
{
    const auto z2 = zInverse * zInverse;
    return (b0 + b1 * zInverse + b2 * z2) / (1.0 + a1 * zInverse + a2 * z2);
}

std::span<const double> Biquad::butterworthQs (int slopeDbPerOctave)
{
    if (slopeDbPerOctave <= 12)
        return kOneSection;
    if (slopeDbPerOctave <= 24)
        return kTwoSections;
    return kFourSections;
}

BandCutEdges BandCutEdges::around (double centreHz, double q, double topHz)
{
    // Half the band's width in octaves, as a frequency ratio.
    const double halfWidth = std::pow (2.0, std::asinh (1.0 / (2.0 * q)) / std::log (2.0));
    // For q = 1 the ratio is 1.618, so a centre of 1000 Hz gives 618 to 1618 Hz. The 5 % minimum
    // is applied last and wins over topHz.
    const double low = std::max (centreHz / halfWidth, 20.0);
    return { low, std::max (low * 1.05, std::min (centreHz * halfWidth, topHz)) };
}

} // namespace rev
