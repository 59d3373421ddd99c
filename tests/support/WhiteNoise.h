#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testsupport
{

/** `samples` values uniform in [-1, 1), the same for the same seed on every run. */
inline std::vector<float> whiteNoise (int64_t samples, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-1, 1);
    std::vector<float> x (static_cast<size_t> (samples));
    for (auto& v : x)
        v = d (random);
    return x;
}

} // namespace testsupport
