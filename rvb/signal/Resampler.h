#pragma once

#include <cstdint>
#include <vector>

namespace rvb
{

/** Converts one channel of float samples from one integer sample rate to another by the rational
    factor up / down, with a Kaiser-windowed sinc low-pass (cutoff at the lower of the two Nyquist
    frequencies, 10 zero crossings each side, beta 5) evaluated as a polyphase filter: only the
    output samples are computed, about 20 multiply-adds each.

    The converter adds no delay: output sample 0 lines up with input sample 0, and the output has
    ceil(n x up / down) samples. Samples outside the channel count as zero, so the first and last few
    outputs taper. Equal rates copy.

    Designed once in the constructor and never changed after, so one converter may be used by several
    threads at once; each process() call allocates its own output. */
class Resampler
{
public:
    /** Designs the filter for sourceRateHz -> targetRateHz. Both rates must lie within
        minSampleRate..maxSampleRate (rvb/signal/SampleRate.h); otherwise throws std::invalid_argument,
        before any design work, so that no rate can ask for an enormous filter. */
    Resampler (int sourceRateHz, int targetRateHz);

    /** The converted channel; an empty input gives an empty output. */
    std::vector<float> process (const std::vector<float>& input) const;

    int up = 1;                // target rate / gcd
    int down = 1;              // source rate / gcd
    int pad = 0;               // zero taps ahead of the designed ones, 1..down (0 when copying)
    int offset = 0;            // (10 x max(up, down) + pad) / down
    std::vector<double> taps;  // `pad` zeros, then 20 x max(up, down) + 1 designed taps summing to `up`
};

} // namespace rvb
