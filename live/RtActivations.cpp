/*
 * Applies GELU and row softmax in place, picking the kernel at each call: the platform's vector
 * exponential when the back end is not avx2, otherwise the 16-lane or 8-lane form. The platform
 * forms gather their exponentials into array calls, so GELU needs scratch for its exponents, while
 * softmax can work inside its own matrix.
 */
#include "live/RtActivations.h"

#include "live/RtIsa.h"
#include "platform/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev
{
namespace
{
    constexpr int geluChunk = 256;

    /** The platform form: −a² and t into scratch, one exponential call, then erf and the product. */
    void geluWithScratch (float* x, int n, float* scratch)
    {
        float* minusSquare = scratch;
        float* t = scratch + n;
        for (int i = 0; i < n; ++i)
        {
            const float a = std::fabs (x[i]) * 0.70710677f;
            minusSquare[i] = -a * a;
            t[i] = 1.0f / (1.0f + 0.3275911f * a);
        }

        platform::vectorExp (minusSquare, minusSquare, n);

        for (int i = 0; i < n; ++i)
        {
            const float ti = t[i];
            const float poly = ti * (0.2548296f + ti * (-0.28449672f + ti * (1.4214138f + ti * (-1.4531521f + ti * 1.0614054f))));
            // The polynomial holds for a ≥ 0 only, so erf is found for |x| and then takes the sign
            // of x. For x = −1, erf is −0.6827 and the result −0.5 · 0.3173 = −0.1587.
            const float erf = std::copysign (1.0f - poly * minusSquare[i], x[i]);
            x[i] = 0.5f * x[i] * (1.0f + erf);
        }
    }

    void softmaxRowsPlatform (float* S, int rows, int cols, int stride)
    {
        for (int r = 0; r < rows; ++r)
        {
            float* row = S + static_cast<long> (r) * stride;
            // With the maximum taken off, the largest exponent is 0, so large inputs cannot
            // overflow and the sum below is about 1 or more. A row of 1000, 1000 becomes 0, 0 and
            // ends as 0.5, 0.5.
            const float rowMax = *std::max_element (row, row + cols);
            for (int i = 0; i < cols; ++i)
                row[i] -= rowMax;
        }

        // Rows without gaps form one run; otherwise the values between rows must stay untouched.
        if (cols == stride)
            platform::vectorExp (S, S, rows * cols);
        else
            for (int r = 0; r < rows; ++r)
                platform::vectorExp (S + static_cast<long> (r) * stride, S + static_cast<long> (r) * stride, cols);

        for (int r = 0; r < rows; ++r)
        {
            float* row = S + static_cast<long> (r) * stride;
            float sum = 0.0f;
            for (int i = 0; i < cols; ++i)
                sum += row[i];
            const float scale = 1.0f / sum;
            for (int i = 0; i < cols; ++i)
                row[i] *= scale;
        }
    }
} // namespace

void rtGelu (float* x, int n, float* scratch)
{
    if (scratch != nullptr)
    {
        geluWithScratch (x, n, scratch);
        return;
    }

    // n = 600 goes through as 256, 256 and 88 values.
    float local[2 * geluChunk];
    for (int i = 0; i < n; i += geluChunk)
        geluWithScratch (x + i, std::min (geluChunk, n - i), local);
}

void rtGeluOnBackEnd (float* x, int n, float* scratch)
{
    if (rtIsa() != RtIsa::avx2)
        rtGelu (x, n, scratch);
    else if (rtAvx512Kernels())
        rtGeluAvx512 (x, n);
    else
        rtGeluAvx2 (x, n);
}

void rtSoftmaxRows (float* S, int rows, int cols, int stride)
{
    // An empty row has no maximum to read.
    if (rows <= 0 || cols <= 0)
        return;

    if (rtIsa() != RtIsa::avx2)
        softmaxRowsPlatform (S, rows, cols, stride);
    else if (rtAvx512Kernels())
        rtSoftmaxRowsAvx512 (S, rows, cols, stride);
    else
        rtSoftmaxRowsAvx2 (S, rows, cols, stride);
}

} // namespace rev
