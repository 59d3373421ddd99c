/*
 * Evaluates a second-order section's squared magnitude at one frequency, on the unit circle.
 */
#include "rvb/signal/Biquad.h"

#include <cmath>
#include <complex>
#include <limits>

namespace rvb
{

double Biquad::powerGain (double frequencyHz, double sampleRateHz) const
{
    // The negative angle makes `z` below stand for z^-1.
    const double theta = -6.283185307179586 * frequencyHz / sampleRateHz;
    const std::complex<double> z = std::polar (1.0, theta);
    const std::complex<double> h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    // An infinite part beside a NaN one would otherwise sum to NaN.
    if (std::isinf (h.real()) || std::isinf (h.imag()))
        return std::numeric_limits<double>::infinity();
    return h.real() * h.real() + h.imag() * h.imag();
}

} // namespace rvb
