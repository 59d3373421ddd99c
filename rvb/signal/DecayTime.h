#pragma once

#include <vector>

namespace rvb
{

struct DecayContext;
struct SpectrumSums;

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

/** The decay time (T60, seconds) of the room between a dry and a room signal, from spectra summed
    over their analysis frames: the transfer function cross / (lambda + auto), kept from 80 Hz to
    10 kHz, transformed back into an impulse response of the context's window length, which is read
    as above with the context's tail extrapolation and `linearityThreshold` as the fit threshold.

    lambda is 0.001 x the mean auto sum; in short mode, per bin, at least 0.3 x the mean auto sum of
    the bins within 6% around it, and the response is cut at the end of its quietest 100 ms block
    in its second half. Returns 0 when the auto sums hold no energy or no decay can be read. Leaves
    the sums unchanged; uses the context's plan and buffers, allocating only a few hundred doubles.
    Throws std::invalid_argument when the sums' bin count is not the plan's. */
double estimateDecayTime (const SpectrumSums& sums, DecayContext& context, double linearityThreshold);

} // namespace rvb
