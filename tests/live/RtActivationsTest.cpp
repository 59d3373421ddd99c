/*
 * Runs the GELU and row softmax of several back ends against double-precision references, and the
 * AVX2 exponential against std::exp. The activation tests loop over one table of variants and pass
 * over those the processor or build can't run, so a pass speaks only for the variants available on
 * that machine. The routines work in place, so the tests that need the inputs afterwards copy them
 * first, and guard values or untouched padding reveal stray writes.
 */
#include "live/RtActivations.h"
#include "live/RtIsa.h"
#include "tests/live/KernelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace livetest;
using namespace rev;

namespace
{
using Gelu = std::function<void (float*, int)>;
using Softmax = void (*) (float*, int, int, int);

// One pair of implementations under test. Check available before calling gelu or softmax, because
// the processor may lack the instructions they use.
struct Variant
{
    const char* name;
    bool available;
    Gelu gelu;
    Softmax softmax;
};

// The first entry passes rtGelu a null scratch pointer and the second passes 2 * n floats, so both
// ways of calling it are run. Their softmax is the same function.
std::vector<Variant> variants()
{
    return {
        { "chosen back end", true, [] (float* x, int n) { rtGelu (x, n, nullptr); }, rtSoftmaxRows },
        { "platform with scratch", true, [] (float* x, int n) { std::vector<float> s (2 * static_cast<std::size_t> (n)); rtGelu (x, n, s.data()); }, rtSoftmaxRows },
        { "avx2", processorHasAvx2Fma(), rtGeluAvx2, rtSoftmaxRowsAvx2 },
        { "avx512", processorHasAvx512() && rtBuildAllowsAvx512(), rtGeluAvx512, rtSoftmaxRowsAvx512 },
    };
}
} // namespace

TEST (RtActivations, GeluMatchesTheReferenceInPlaceAndTouchesNothingElse)
{
    for (const auto& v : variants())
    {
        if (! v.available)
            continue;
        // The lengths lie around 8 and 16, the number of floats in an AVX2 and an AVX-512
        // register, so full vectors and leftovers are both exercised.
        for (int n : { 1, 3, 7, 8, 9, 15, 16, 17, 100, 600 })
        {
            SCOPED_TRACE (std::string (v.name) + " n " + std::to_string (n));
            // The extra float at index 0 holds a guard and the values start at index 1, so a write
            // before the range is caught.
            GuardedFloats x (static_cast<std::size_t> (n) + 1);
            fillRandom (x.data(), x.size(), 17u, 6.0f);
            x[0] = guardValue;
            std::vector<float> before (x.data(), x.data() + x.size());

            v.gelu (x.data() + 1, n);

            ASSERT_EQ (x[0], guardValue);
            for (int i = 1; i <= n; ++i)
            {
                const double expected = referenceGelu (before[static_cast<std::size_t> (i)]);
                // The tolerance is absolute near zero and relative for large results: an expected
                // 3.0 allows 8e-6.
                ASSERT_NEAR (x[static_cast<std::size_t> (i)], expected, 2e-6 * (1.0 + std::fabs (expected)));
            }
        }
    }
}

TEST (RtActivations, GeluLimits)
{
    for (const auto& v : variants())
    {
        if (! v.available)
            continue;
        SCOPED_TRACE (v.name);
        float x[3] = { 0.0f, 40.0f, -40.0f };
        v.gelu (x, 3);
        EXPECT_EQ (x[0], 0.0f);
        EXPECT_EQ (x[1], 40.0f);
        EXPECT_EQ (x[2], 0.0f);
        // Negative zero compares equal to 0.0f, so its sign needs a check of its own.
        EXPECT_TRUE (std::signbit (x[2]));
    }
}

TEST (RtActivations, SoftmaxRowsMatchTheReference)
{
    for (const auto& v : variants())
    {
        if (! v.available)
            continue;
        for (int cols : { 1, 5, 8, 9, 16, 17, 62, 100 })
            for (int stride : { cols, cols + 3 })
            {
                SCOPED_TRACE (std::string (v.name) + " cols " + std::to_string (cols) + " stride " + std::to_string (stride));
                const int rows = 3;
                // The last row has no padding after it: 3 rows of 5 columns with stride 8 take 2 *
                // 8 + 5 = 21 floats.
                GuardedFloats S (static_cast<std::size_t> ((rows - 1) * stride + cols));
                fillRandom (S.data(), S.size(), 29u, 8.0f);
                std::vector<float> before (S.data(), S.data() + S.size());

                v.softmax (S.data(), rows, cols, stride);

                for (int r = 0; r < rows; ++r)
                {
                    const float* in = before.data() + r * stride;
                    double rowMax = -1e300, sum = 0.0;
                    for (int c = 0; c < cols; ++c)
                        rowMax = std::max (rowMax, static_cast<double> (in[c]));
                    // With the row maximum subtracted the largest exponent is 0, so the sum is at
                    // least 1 and no term overflows.
                    for (int c = 0; c < cols; ++c)
                        sum += std::exp (in[c] - rowMax);
                    for (int c = 0; c < cols; ++c)
                        ASSERT_NEAR (S[static_cast<std::size_t> (r * stride + c)], std::exp (in[c] - rowMax) / sum, 4e-7);
                    for (int c = cols; c < stride && r < rows - 1; ++c)
                        ASSERT_EQ (S[static_cast<std::size_t> (r * stride + c)], before[static_cast<std::size_t> (r * stride + c)]);
                }
            }
    }
}

TEST (RtActivations, SoftmaxOfOneValueIsOneAndEqualValuesShareEqually)
{
    for (const auto& v : variants())
    {
        if (! v.available)
            continue;
        SCOPED_TRACE (v.name);
        float single = -3.5f;
        v.softmax (&single, 1, 1, 1);
        EXPECT_EQ (single, 1.0f);

        // 13 is 8 + 5, so values handled in a full vector and in the remainder must come out bit
        // for bit the same.
        std::vector<float> equal (13, 2.25f);
        v.softmax (equal.data(), 1, 13, 13);
        for (float e : equal)
            EXPECT_EQ (e, equal[0]);
        EXPECT_NEAR (equal[0], 1.0 / 13.0, 1e-7);
    }
}

TEST (RtActivations, PolynomialExponentialStaysWithinSinglePrecision)
{
    if (! processorHasAvx2Fma())
        GTEST_SKIP() << "this processor has no AVX2";

    std::vector<float> in, out;
    // Both ends stay within normal floats: exp(-87) is about 1.6e-38 and exp(88) about 1.7e38.
    for (double y = -87.0; y <= 88.0; y += 0.013)
        in.push_back (static_cast<float> (y));
    out.resize (in.size());
    rtExpAvx2 (in.data(), out.data(), static_cast<int> (in.size()));

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // The reference starts from the rounded float the kernel received, so rounding y doesn't
        // count as kernel error.
        const double expected = std::exp (static_cast<double> (in[i]));
        ASSERT_NEAR (out[i], expected, 4.0 * std::numeric_limits<float>::epsilon() * expected) << in[i];
    }
}
