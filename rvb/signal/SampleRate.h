#pragma once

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

} // namespace rvb
