#pragma once

#include <cmath>
#include <numbers>
#include <vector>

/** Reference arithmetic for the network's spectral framing, in double and written out the long way,
    so that tests do not check the framing against itself. */
namespace spectral
{
inline double hann (int j)
{
    return 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / 2048.0);
}

/** The signal mirrored by 1024 samples on both sides, without repeating the edge samples. */
inline std::vector<double> mirrored (const float* x, int n)
{
    std::vector<double> p (static_cast<size_t> (n + 2048));
    for (int k = 0; k < 1024; ++k)
    {
        p[static_cast<size_t> (k)] = x[1024 - k];
        p[static_cast<size_t> (1024 + n + k)] = x[n - 2 - k];
    }
    for (int i = 0; i < n; ++i)
        p[static_cast<size_t> (1024 + i)] = x[i];
    return p;
}

/** What clearing the DC bin of every frame takes away from a window of n samples: frame t's DC
    value D_t = sum of w[j] p[512 t + j] becomes the constant D_t / 2048 after the inverse transform,
    which the overlap-add windows again and divides by the summed squared windows. */
inline std::vector<double> dcShare (const float* x, int n)
{
    const auto p = mirrored (x, n);
    const int frames = n / 512 + 1;
    std::vector<double> sum (static_cast<size_t> (512 * (frames - 1) + 2048)), envelope (sum.size());
    for (int t = 0; t < frames; ++t)
    {
        double dc = 0;
        for (int j = 0; j < 2048; ++j)
            dc += hann (j) * p[static_cast<size_t> (512 * t + j)];
        for (int j = 0; j < 2048; ++j)
        {
            sum[static_cast<size_t> (512 * t + j)] += dc / 2048.0 * hann (j);
            envelope[static_cast<size_t> (512 * t + j)] += hann (j) * hann (j);
        }
    }
    std::vector<double> share (static_cast<size_t> (512 * (frames - 1)));
    for (size_t k = 0; k < share.size(); ++k)
        share[k] = sum[k + 1024] / envelope[k + 1024];
    return share;
}
} // namespace spectral
