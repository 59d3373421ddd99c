#pragma once

#include "rvb/signal/Biquad.h"
#include "rvb/signal/Stereo.h"

#include <utility>

namespace rvb
{

/** The two sections of the K-weighting curve (a +4 dB high shelf near 1.68 kHz, then a high-pass
    near 38 Hz) designed for `sampleRateHz` with the common biquad shelf and high-pass formulas from
    the curve's nominal parameters. At 48 kHz they follow the published K-weighting response within a
    few hundredths of a dB. Returns {shelf, highPass}. */
std::pair<Biquad, Biquad> kWeighting (double sampleRateHz);

/** Mean square of `signal` through the K-weighting, over both channels, each channel over its own
    full length from zero filter state, divided by max(1, 2 x frames). Accumulates in double.

    Samples that are not finite count as silence, so that one bad sample can't turn the whole
    measurement into NaN or infinity. */
double kWeightedPower (const Stereo& signal, double sampleRateHz);

} // namespace rvb
