#include "rvb/net/RowKernels.h"

#include <bit>
#include <cmath>

// Written as branch-free loops of plain arithmetic so that the compiler turns each into vector code for
// the processor it builds for (this file is built with the machine's instruction set and with
// multiply-adds contracted).

namespace rvb::rows
{
namespace
{
    constexpr float log2e = 1.44269504088896341f;
    constexpr float ln2High = 0.693359375f; // ln 2 in two parts, so that n ln 2 is exact
    constexpr float ln2Low = -2.12194440e-4f;
    constexpr float roundingShift = 12582912.0f; // 1.5 x 2^23: adding it rounds to an integer

    inline float clampTo (float x, float low, float high)
    {
        x = x < low ? low : x;
        return x > high ? high : x;
    }

    /** e^x for x in [-87, 88]; arguments outside are clamped. */
    inline float expOf (float x)
    {
        x = clampTo (x, -87.0f, 88.0f);
        const float n = (x * log2e + roundingShift) - roundingShift;
        const float r = (x - n * ln2High) - n * ln2Low;
        float p = 1.9875691500e-4f;
        p = p * r + 1.3981999507e-3f;
        p = p * r + 8.3334519073e-3f;
        p = p * r + 4.1665795894e-2f;
        p = p * r + 1.6666665459e-1f;
        p = p * r + 5.0000001201e-1f;
        const float er = (p * r) * r + r + 1.0f;
        const auto power = std::bit_cast<float> ((static_cast<int32_t> (n) + 127) << 23);
        return er * power;
    }

    inline float tanhOf (float x)
    {
        const float a = std::fabs (x);
        // Near zero a short odd polynomial keeps the relative accuracy that 1 - 2 / (e^2a + 1) loses.
        const float s = x * x;
        float p = -5.70498872745e-3f;
        p = p * s + 2.06390887954e-2f;
        p = p * s - 5.37397155531e-2f;
        p = p * s + 1.33314422036e-1f;
        p = p * s - 3.33332819422e-1f;
        const float small = (p * s) * x + x;
        const float large = std::copysign (1.0f - 2.0f / (expOf (2.0f * a) + 1.0f), x);
        return a < 0.625f ? small : large;
    }

    inline float sigmoidOf (float x)
    {
        return 1.0f / (1.0f + expOf (-x));
    }

    /** 0.5 v (1 + erf (v / sqrt 2)), erf from Abramowitz and Stegun 7.1.26 (within 1.5e-7). For
        negative v, 1 + erf is the complement itself, so no digits cancel. */
    inline float geluErfOf (float v)
    {
        const float z = v * 0.70710678118654752f;
        const float a = std::fabs (z);
        const float t = 1.0f / (1.0f + 0.3275911f * a);
        float p = 1.061405429f;
        p = p * t - 1.453152027f;
        p = p * t + 1.421413741f;
        p = p * t - 0.284496736f;
        p = p * t + 0.254829592f;
        const float complement = (p * t) * expOf (-a * a); // 1 - erf (a)
        const float onePlusErf = z < 0.0f ? complement : 2.0f - complement;
        return 0.5f * v * onePlusErf;
    }

    inline float activated (float v, Activation act)
    {
        switch (act)
        {
            case Activation::geluErf: return geluErfOf (v);
            case Activation::tanh:    return tanhOf (v);
            case Activation::sigmoid: return sigmoidOf (v);
            case Activation::none:    break;
        }
        return v;
    }

    // One loop per activation, so that the choice is made once per row and not per value.
    template <Activation act>
    void epilogueWith (float* out, const float* product, const float* bias, const float* residual, int64_t n)
    {
        if (bias != nullptr && residual != nullptr)
            for (int64_t i = 0; i < n; ++i)
                out[i] = activated ((product[i] + bias[i]) + residual[i], act);
        else if (bias != nullptr)
            for (int64_t i = 0; i < n; ++i)
                out[i] = activated (product[i] + bias[i], act);
        else if (residual != nullptr)
            for (int64_t i = 0; i < n; ++i)
                out[i] = activated (product[i] + residual[i], act);
        else
            for (int64_t i = 0; i < n; ++i)
                out[i] = activated (product[i], act);
    }
} // namespace

void epilogue (float* out, const float* product, const float* bias, const float* residual, int64_t n, Activation act)
{
    switch (act)
    {
        case Activation::none:    return epilogueWith<Activation::none> (out, product, bias, residual, n);
        case Activation::geluErf: return epilogueWith<Activation::geluErf> (out, product, bias, residual, n);
        case Activation::tanh:    return epilogueWith<Activation::tanh> (out, product, bias, residual, n);
        case Activation::sigmoid: return epilogueWith<Activation::sigmoid> (out, product, bias, residual, n);
    }
}

void gatedValue (float* out, const float* product, const float* bias, const float* gateProduct, const float* gateBias,
                 int64_t n)
{
    if (bias != nullptr && gateBias != nullptr)
        for (int64_t i = 0; i < n; ++i)
            out[i] = (product[i] + bias[i]) * sigmoidOf (gateProduct[i] + gateBias[i]);
    else
        for (int64_t i = 0; i < n; ++i)
            out[i] = (product[i] + (bias != nullptr ? bias[i] : 0.0f))
                   * sigmoidOf (gateProduct[i] + (gateBias != nullptr ? gateBias[i] : 0.0f));
}

void scale (float* out, const float* x, float factor, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = x[i] * factor;
}

void multiply (float* out, const float* x, const float* y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = x[i] * y[i];
}

void activate (float* out, const float* x, int64_t n, Activation act)
{
    epilogue (out, x, nullptr, nullptr, n, act);
}

void exponentials (float* out, const float* x, int64_t n, float shift)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = expOf (x[i] - shift);
}

} // namespace rvb::rows
