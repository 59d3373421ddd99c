/*
 * Computes the curve of an EQ at a single frequency as the product of one complex factor per
 * active band. Bells, shelves and cuts evaluate biquad sections at a point on the unit circle,
 * while a Band cut is assembled from crossover filters around its two edges. Factors keep their
 * phase, which the sum inside a Band cut depends on.
 */
#include "rooms/EqResponse.h"

#include "rooms/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rev
{
namespace
{
// This is 0.45 times the display rate, below the Nyquist frequency of 24000 Hz, where tan (pi f /
// rate) would run off to infinity.
constexpr double kTopHz = 21600.0;

std::complex<double> bandCutResponse (const EqBand& band, double omega)
{
    // At depth 1 the sum below would be an all-pass, with level 1 but turned phase. Leaving early
    // gives exactly 1 for nearly flat and for positive gains.
    if (band.gain > -0.05f)
        return 1.0;
    // A gain of -20 dB gives a depth of 0.1; the floor of -60 dB gives 0.001.
    const double depth = std::pow (10.0, std::max (static_cast<double> (band.gain), -60.0) / 20.0);
    const auto edges = BandCutEdges::around (std::clamp (static_cast<double> (band.freq), 20.0, kTopHz),
                                             std::clamp (static_cast<double> (band.q), 0.1, 18.0), kTopHz);
    const auto lowPass = [omega] (double hz) { return crossoverResponse (false, static_cast<float> (hz), omega); };
    const auto highPass = [omega] (double hz) { return crossoverResponse (true, static_cast<float> (hz), omega); };
    // Below the band (kept in phase through the all-pass at the upper edge), the band scaled by the
    // depth, and above the band.
    return lowPass (edges.lowHz) * (lowPass (edges.highHz) + highPass (edges.highHz))
         + depth * highPass (edges.lowHz) * lowPass (edges.highHz)
         + highPass (edges.lowHz) * highPass (edges.highHz);
}

std::complex<double> bellOrShelfResponse (const EqBand& band, std::complex<double> zInverse)
{
    if (std::abs (band.gain) < 0.01f)
        return 1.0;
    // Dividing by 40 gives the square root of the linear gain, the usual amplitude term of bell
    // and shelf biquads: +12 dB gives about 2, and the full gain is about 4.
    const double amplitude = std::pow (10.0, std::clamp (static_cast<double> (band.gain), -24.0, 24.0) / 40.0);
    const double w0 = 2.0 * std::numbers::pi * std::clamp (static_cast<double> (band.freq), 20.0, kTopHz) / kEqDisplayRate;
    const double q = std::clamp (static_cast<double> (band.q), 0.1, 18.0);
    const auto section = band.type == EqType::bell      ? Biquad::bell (w0, amplitude, q)
                       : band.type == EqType::lowShelf ? Biquad::lowShelf (w0, amplitude, q)
                                                       : Biquad::highShelf (w0, amplitude, q);
    return section.response (zInverse);
}

std::complex<double> cutResponse (const EqBand& band, std::complex<double> zInverse)
{
    // Prewarped corner for the bilinear transform: 12000 Hz, a quarter of the rate, gives k = 1.
    const double k = std::tan (std::numbers::pi * std::clamp (static_cast<double> (band.freq), 20.0, kTopHz) / kEqDisplayRate);
    std::complex<double> h = 1.0;
    for (double q : Biquad::butterworthQs (band.slope))
        h *= (band.type == EqType::lowCut ? Biquad::highPass (k, q) : Biquad::lowPass (k, q)).response (zInverse);
    return h;
}

std::complex<double> bandResponse (const EqBand& band, double omega, std::complex<double> zInverse)
{
    switch (band.type)
    {
        case EqType::bell:
        case EqType::lowShelf:
        case EqType::highShelf: return bellOrShelfResponse (band, zInverse);
        case EqType::lowCut:
        case EqType::highCut: return cutResponse (band, zInverse);
        case EqType::bandCut: return bandCutResponse (band, omega);
    }
    return 1.0;
}
} // namespace

std::complex<double> eqResponse (const Eq& eq, int band, double frequencyHz)
{
    const double omega = 2.0 * std::numbers::pi * frequencyHz / kEqDisplayRate;
    const auto zInverse = std::polar (1.0, -omega);
    std::complex<double> h = 1.0;
    for (int slot = 0; slot < kEqBandCount; ++slot)
    {
        const auto& b = eq[static_cast<size_t> (slot)];
        // Asking for a single slot that is unused or switched off therefore gives 1, not the shape
        // it would have.
        if (b.used && b.on && (band < 0 || band == slot))
            h *= bandResponse (b, omega, zInverse);
    }
    return h;
}

std::complex<double> crossoverResponse (bool highPass, float cornerHz, double omega)
{
    // A fourth-order Butterworth section pair, squared.
    constexpr double inverseQs[] = { 1.8477458, 0.76534516 };
    const double k = std::tan (std::numbers::pi * static_cast<double> (cornerHz) / kEqDisplayRate);
    const auto zInverse = std::polar (1.0, -omega);
    std::complex<double> h = 1.0;
    for (double inverseQ : inverseQs)
        h *= (highPass ? Biquad::highPass (k, 1.0 / inverseQ) : Biquad::lowPass (k, 1.0 / inverseQ)).response (zInverse);
    // The Butterworth product is 3 dB down at the corner, so its square is 6 dB down, and the
    // low-pass and high-pass halves add up to full level there.
    return h * h;
}

} // namespace rev
