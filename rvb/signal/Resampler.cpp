#include "rvb/signal/Resampler.h"

#include "rvb/signal/SampleRate.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

namespace rvb
{

namespace
{
/** The modified Bessel function of the first kind, order zero, from its power series. */
double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m < 200; ++m)
    {
        const double ratio = x / (2.0 * m);
        term *= ratio * ratio;
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

constexpr double kaiserBeta = 5.0;
constexpr int zeroCrossings = 10;
} // namespace

Resampler::Resampler (int sourceRateHz, int targetRateHz)
{
    for (const int rate : { sourceRateHz, targetRateHz })
        if (! isSupportedSampleRate (rate))
            throw std::invalid_argument ("unsupported sample rate " + std::to_string (rate) + " Hz (the converter takes "
                                         + std::to_string (minSampleRate) + " to " + std::to_string (maxSampleRate) + " Hz)");

    const int g = std::gcd (sourceRateHz, targetRateHz);
    up = targetRateHz / g;
    down = sourceRateHz / g;
    if (up == 1 && down == 1)
        return;

    // In the stream raised by `up`, zero crossings every P samples put the cutoff at half the lower rate.
    const int64_t p = std::max (up, down);
    const int64_t half = zeroCrossings * p;
    const int64_t designed = 2 * half + 1;
    const double invP = 1.0 / static_cast<double> (p);
    const double windowNorm = besselI0 (kaiserBeta);

    pad = static_cast<int> (down - half % down);
    offset = static_cast<int> ((half + pad) / down);
    taps.assign (static_cast<size_t> (pad + designed), 0.0);
    double* h = taps.data() + pad;
    double sum = 0.0;
    for (int64_t k = 0; k < designed; ++k)
    {
        const double x = static_cast<double> (k - half) * invP;
        const double sinc = x == 0.0 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
        const double t = 2.0 * static_cast<double> (k) / static_cast<double> (2 * half) - 1.0;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - t * t))) / windowNorm;
        h[k] = sinc * invP * window;
        sum += h[k];
    }
    // Each of the `up` phases then passes a constant with a gain close to 1.
    for (int64_t k = 0; k < designed; ++k)
        h[k] = h[k] / sum * up;
}

std::vector<float> Resampler::process (const std::vector<float>& input) const
{
    if (up == 1 && down == 1)
        return input;

    const auto n = static_cast<int64_t> (input.size());
    const auto outCount = (n * up + down - 1) / down;
    std::vector<float> output (static_cast<size_t> (outCount));
    const auto tapCount = static_cast<int64_t> (taps.size());
    const double* h = taps.data();
    const float* in = input.data();
    for (int64_t i = 0; i < outCount; ++i)
    {
        // Position of output i in the stream raised by `up`; input j sits there at j x up.
        const int64_t pos = (i + offset) * down;
        const int64_t lo = pos - tapCount < 0 ? 0 : (pos - tapCount) / up + 1;
        const int64_t hi = std::min (pos / up, n - 1);
        double acc = 0.0;
        for (int64_t j = lo; j <= hi; ++j)
            acc += static_cast<double> (in[j]) * h[pos - j * up];
        output[static_cast<size_t> (i)] = static_cast<float> (acc);
    }
    return output;
}

} // namespace rvb
