#pragma once

#include <cstdint>

namespace rvb
{

/** What an epilogue applies after the bias and the residual. */
enum class Activation
{
    none,
    geluErf, // 0.5 v (1 + erf (v / sqrt 2))
    tanh,
    sigmoid
};

/** Vectorised row loops for the network's fused operations on the CPU. The transcendental functions
    are polynomial approximations computed for a whole row at once (the C library computes them one
    value at a time): exp within 2 units in the last place, tanh and sigmoid within 1e-6 relative,
    erf within 1.5e-7 absolute.

    Every function works on `n` values; rows may not overlap unless stated. None allocates. */
namespace rows
{
    /** out = act (product + bias + residual), summed in that order; bias and residual may be null.
        out may be product itself. */
    void epilogue (float* out, const float* product, const float* bias, const float* residual, int64_t n,
                   Activation act);

    /** out = (product[i] + bias[i]) * sigmoid (gateProduct[i] + gateBias[i]); the biases may be null. */
    void gatedValue (float* out, const float* product, const float* bias, const float* gateProduct,
                     const float* gateBias, int64_t n);

    /** out = x * factor, one factor for the whole row. out may be x. */
    void scale (float* out, const float* x, float factor, int64_t n);

    /** out = x * y. out may be x. */
    void multiply (float* out, const float* x, const float* y, int64_t n);

    /** out = act (x); out may be x. */
    void activate (float* out, const float* x, int64_t n, Activation act);

    /** out = e^(x - shift), for the numerators of a softmax; out may be x. */
    void exponentials (float* out, const float* x, int64_t n, float shift);
} // namespace rows

} // namespace rvb
