#pragma once

#include <vector>

namespace rvb
{

/** Reads a decay time (T60, seconds) off an impulse response's backward-integrated energy curve.

    The response is cut into 10 ms blocks; the mean energy of its last fifth is taken as the noise
    floor and subtracted. The curve runs from the onset (the first sample above 5% of the peak) to
    the block where the smoothed energy falls under twice the floor. T20 (from -5 to -25 dB, times 3)
    is taken when it lies under 1.5 s, otherwise T10 (from -5 to -15 dB, times 6) when there is one,
    otherwise T20.

    `compensateTail` adds the energy that the floor hides, extrapolated from the decay's own slope.
    `minFit` > 0 refuses a curve whose straight-line fit (r^2 over the levels used) is below it.
    Returns 0 when no decay can be read: fewer than 20 blocks, a silent response, a curve that never
    falls 5 dB, or a fit below `minFit`. A pure function; any thread. */
double estimateDecayTime (const std::vector<float>& ir, bool compensateTail, double sampleRateHz, double minFit);

} // namespace rvb
