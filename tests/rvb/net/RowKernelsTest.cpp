/*
 * Checks the row kernels against results worked out independently of them. Activations are
 * compared with double-precision functions over a table of ranges and error limits, the epilogue
 * must equal separate float additions exactly, and the gated value is compared with hand-computed
 * products.
 */
#include "rvb/net/RowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using rvb::Activation;

double geluErf (double v)
{
    return 0.5 * v * (1.0 + std::erf (v / std::sqrt (2.0)));
}

struct ActivationCase
{
    const char* name;
    Activation act;
    double (*exact) (double);
    double low, high;
    double relative;  // allowed error relative to max (|exact|, floor)
    // With floor 0 the error is purely relative; with 1.0 it is absolute wherever the exact value
    // is smaller than 1.
    double floor;
};

// The ranges reach well into saturation and into the tiny values near 0, where approximations that
// subtract two close numbers lose their relative accuracy.
const ActivationCase activationCases[] = {
    { "tanh", Activation::tanh, [] (double v) { return std::tanh (v); }, -30.0, 30.0, 1e-6, 0.0 },
    { "sigmoid", Activation::sigmoid, [] (double v) { return 1.0 / (1.0 + std::exp (-v)); }, -80.0, 80.0, 1e-6, 0.0 },
    { "erf GELU", Activation::geluErf, geluErf, -12.0, 12.0, 3e-7, 1.0 },
    { "none", Activation::none, [] (double v) { return v; }, -1e6, 1e6, 0.0, 0.0 },
};

// Evenly spaced values including both ends, followed by a few extra points near zero and around
// 0.625, so the result is not sorted. Needs count >= 2, since the step divides by count - 1.
std::vector<float> grid (double low, double high, int count)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back (static_cast<float> (low + (high - low) * i / (count - 1)));
    for (float tiny : { 1e-30f, -1e-30f, 1e-7f, -3e-4f, 0.6249f, 0.6251f, -0.6251f })
        values.push_back (tiny);
    return values;
}
} // namespace

TEST (RowKernels, ActivationsMatchTheExactFunctions)
{
    for (const auto& c : activationCases)
    {
        SCOPED_TRACE (c.name);
        const auto x = grid (c.low, c.high, 200001);
        std::vector<float> out (x.size());
        rvb::rows::activate (out.data(), x.data(), static_cast<int64_t> (x.size()), c.act);
        double worst = 0.0;
        float worstAt = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double exact = c.exact (x[i]);
            // The tanh and identity ranges contain 0 itself, where the divisor is 0. A correct 0
            // gives NaN, which never compares greater and is passed over; a nonzero result gives
            // infinity and fails.
            const double error = std::abs (out[i] - exact) / std::max (std::abs (exact), c.floor);
            if (error > worst)
                worst = error, worstAt = x[i];
        }
        // For the identity the limit is just 1e-30, so it has to return its input unchanged.
        EXPECT_LE (worst, c.relative + 1e-30) << "worst at " << worstAt;
    }
}

TEST (RowKernels, EpilogueAddsBiasThenResidualAsSeparateAdditionsWould)
{
    // Values whose sums round differently by order: bias and residual must be added in that order.
    const std::vector<float> product { 1e8f, 1.0f, -3.5f, 0.1f, 7.0f };
    const std::vector<float> bias { 3.0f, 1e-8f, 2.25f, 0.2f, -7.0f };
    const std::vector<float> residual { -1e8f, 3e-8f, 1.0f, 0.3f, 1e-30f };
    std::vector<float> out (product.size());
    rvb::rows::epilogue (out.data(), product.data(), bias.data(), residual.data(), 5, Activation::none);
    // Exact comparison, because order shows: in float 1e8 + 3 rounds to 1e8 and the residual then
    // leaves 0, whereas adding the residual first would leave 3.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], (product[i] + bias[i]) + residual[i]) << i;

    // In place, with one source missing.
    auto inPlace = product;
    // Output and product share a buffer, and the null bias must count as no addition at all.
    rvb::rows::epilogue (inPlace.data(), inPlace.data(), nullptr, residual.data(), 5, Activation::none);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (inPlace[i], product[i] + residual[i]) << i;
}

TEST (RowKernels, GatedValueIsTheValueTimesTheSigmoidOfTheGate)
{
    const std::vector<float> value { 2.0f, -1.0f, 0.5f, 3.0f };
    const std::vector<float> valueBias { 0.5f, 1.0f, -0.5f, 0.0f };
    const std::vector<float> gate { 0.0f, 50.0f, -50.0f, 1.0f };
    const std::vector<float> gateBias { 0.0f, 0.0f, 0.0f, -2.0f };
    std::vector<float> out (value.size());
    rvb::rows::gatedValue (out.data(), value.data(), valueBias.data(), gate.data(), gateBias.data(), 4);
    // Biases are added before the product: (2 + 0.5) * sigmoid (0) = 1.25, the next two values
    // cancel against their biases, and the last is 3 * sigmoid (1 - 2).
    const double expected[] = { 1.25, 0.0, 0.0, 3.0 / (1.0 + std::exp (1.0)) };
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR (out[i], expected[i], 1e-6 * std::max (1.0, std::abs (expected[i]))) << i;
}
