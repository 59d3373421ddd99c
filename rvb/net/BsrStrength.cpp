/*
 * Turns one strength value into a scale and a shift vector for each transformer block, using a
 * small two-layer perceptron computed on the host, and uploads them. It reads the conditioning
 * weights that loadWeights keeps in host memory and writes to the input tensors that makeInputs
 * creates, so both have to run first.
 */
#include "rvb/net/BsrImpl.h"

#include <cmath>
#include <numbers>

namespace rvb
{
namespace
{
    constexpr int conditionUnits = 64;

    float gelu (float d)
    {
        return 0.5f * d * (1.0f + std::erf (d / std::numbers::sqrt2_v<float>));
    }
} // namespace

void Bsr::Impl::setStrength (float strength)
{
    if (! conditioned)
        return;
    const float pi = std::numbers::pi_v<float>;
    const float features[4] = { strength, strength * strength, std::sin (pi * strength), std::cos (pi * strength) };

    float units[conditionUnits];
    for (int i = 0; i < conditionUnits; ++i)
    {
        float sum = condBias1[static_cast<size_t> (i)];
        for (int j = 0; j < 4; ++j)
            sum += condWeight1[static_cast<size_t> (i * 4 + j)] * features[j];
        units[i] = gelu (sum);
    }

    std::vector<float> scale (static_cast<size_t> (dim)), shift (static_cast<size_t> (dim));
    for (int c = 0; c < 2 * depth; ++c)
    {
        const auto& weights = condWeight2[static_cast<size_t> (c)];
        const auto& bias = condBias2[static_cast<size_t> (c)];
        for (int k = 0; k < 2 * dim; ++k)
        {
            float o = bias[static_cast<size_t> (k)];
            for (int i = 0; i < conditionUnits; ++i)
                o += weights[static_cast<size_t> (k * conditionUnits + i)] * units[i];
            // The first dim outputs are offsets from a scale of one; the rest are the shift. With
            // dim 256, k = 300 sets shift[44].
            if (k < dim)
                scale[static_cast<size_t> (k)] = o + 1.0f;
            else
                shift[static_cast<size_t> (k - dim)] = o;
        }
        uploadConditioning (c, scale, shift);
    }
}

} // namespace rvb
