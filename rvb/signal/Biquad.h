#pragma once

namespace rvb
{

/** One second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), with the
    coefficients already divided by the leading denominator coefficient. A plain value. */
struct Biquad
{
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    /** |H|^2 at `frequencyHz` for a section running at `sampleRateHz`; +infinity when the response is
        infinite there (a pole on the unit circle). */
    double powerGain (double frequencyHz, double sampleRateHz) const;
};

} // namespace rvb
