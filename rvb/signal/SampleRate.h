#pragma once

#include <cmath>

namespace rvb
{

/** Sample rates, in Hz, that the engine reads and converts. A rate comes from the input file, so it is
    outside input: bounding it keeps every converter's filter design small (the largest filter, between
    two coprime rates near the top, has about 15 million taps). */
inline constexpr int minSampleRate = 1000;
inline constexpr int maxSampleRate = 768000;

inline constexpr bool isSupportedSampleRate (int rateHz) noexcept
{
    return rateHz >= minSampleRate && rateHz <= maxSampleRate;
}

/** Hz within which two sample rates count as one: a rate a host reports, or one a file stores, may
    be a fraction of a hertz off the one it means. */
inline constexpr double sampleRateToleranceHz = 0.5;

/** True when `rate` may be read as `expected` (within sampleRateToleranceHz; false for NaN). */
inline bool sameSampleRate (double rate, double expected) noexcept
{
    return std::abs (rate - expected) <= sampleRateToleranceHz;
}

} // namespace rvb
