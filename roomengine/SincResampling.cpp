/*
 * Computes each output sample as a weighted sum of the input samples around its position in the
 * input. kernelTable tabulates one side of the symmetric kernel once; resampleBySinc then
 * interpolates the weights for each output position and applies them to every channel.
 */
#include "roomengine/SincResampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rev
{
namespace
{

constexpr int pointsPerSample = 512;

/** The kernel at distances 0, 1/512, ... halfWidth + 1/512 input samples. */
std::vector<float> kernelTable (int halfWidth, double cutoff)
{
    const double pi = juce::MathConstants<double>::pi;
    const int points = pointsPerSample * halfWidth;
    // The last entry is there for interpolation at distance halfWidth exactly, which also reads
    // the entry after it.
    std::vector<float> table ((size_t) points + 2);
    for (int k = 0; k <= points + 1; ++k)
    {
        const double x = static_cast<double> (k) / pointsPerSample;
        const double a = cutoff * x;
        const double sinc = a == 0 ? 1.0 : std::sin (pi * a) / (pi * a);
        const double u = std::min (x / halfWidth, 1.0);
        const double window = 0.42 + 0.5 * std::cos (pi * u) + 0.08 * std::cos (2 * pi * u);
        // The factor cutoff keeps the sum of weights spaced one sample apart near 1, so the level
        // is preserved.
        table[(size_t) k] = static_cast<float> (cutoff * sinc * window);
    }
    return table;
}

} // namespace

juce::AudioBuffer<float> resampleBySinc (const juce::AudioBuffer<float>& buffer, double ratio)
{
    const int64_t n = buffer.getNumSamples();
    const auto outLength = std::max<int64_t> (1, static_cast<int64_t> (std::ceil (static_cast<double> (n) * ratio)));
    // Downsampling lowers the cutoff against aliasing and widens the kernel to match: ratio 0.5
    // gives 0.48 and 32 samples a side.
    const double c = std::min (ratio, 1.0);
    const int halfWidth = static_cast<int> (std::ceil (16.0 / c));
    const auto table = kernelTable (halfWidth, 0.96 * c);
    const int64_t points = pointsPerSample * static_cast<int64_t> (halfWidth);

    const int channels = buffer.getNumChannels();
    juce::AudioBuffer<float> out (channels, static_cast<int> (outLength));
    std::vector<float> weights (2 * (size_t) halfWidth + 1);
    for (int64_t j = 0; j < outLength; ++j)
    {
        const double p = static_cast<double> (j) / ratio;
        const auto i = static_cast<int64_t> (std::floor (p));
        const double f = p - static_cast<double> (i);
        // Clips the kernel to the buffer, so input beyond either end counts as silence; an empty
        // buffer yields one zero sample.
        const int64_t kFrom = std::max<int64_t> (1 - halfWidth, -i);
        const int64_t kTo = std::min<int64_t> (halfWidth, n - 1 - i);
        for (int64_t k = kFrom; k <= kTo; ++k)
        {
            // For k = 1 and f = 0.3 this is 358.4, so the weight lies 40 % of the way from entry
            // 358 to 359.
            const double at = pointsPerSample * std::abs (static_cast<double> (k) - f);
            const auto index = static_cast<int64_t> (at);
            const auto frac = static_cast<float> (at - static_cast<double> (index));
            weights[(size_t) (k - kFrom)] =
                index > points ? 0.0f : table[(size_t) index] + (table[(size_t) index + 1] - table[(size_t) index]) * frac;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = buffer.getReadPointer (ch) + i;
            float sum = 0;
            for (int64_t k = kFrom; k <= kTo; ++k)
                sum += weights[(size_t) (k - kFrom)] * in[k];
            out.setSample (ch, static_cast<int> (j), sum);
        }
    }
    return out;
}

} // namespace rev
