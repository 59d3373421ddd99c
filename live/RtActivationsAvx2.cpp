// Compiled with AVX2 and FMA enabled; called only after the avx2 back end was chosen.
#include "live/RtActivations.h"
#include "live/RtVectorAvx2.h"

namespace rev
{

// Computes the exponential, GELU and row softmax eight floats at a time with the avx2 helpers.
// Full groups of eight use unaligned loads, and a lane mask sends the last one to seven values
// through the same arithmetic without touching memory past the end. The softmax passes over each
// row three times: for the maximum, for the exponentials with their sum, and for the scaling.
void rtExpAvx2 (const float* in, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, avx2::exp (_mm256_loadu_ps (in + i)));
    if (i < n)
    {
        const __m256i mask = avx2::laneMask (n - i);
        _mm256_maskstore_ps (out + i, mask, avx2::exp (_mm256_maskload_ps (in + i, mask)));
    }
}

void rtGeluAvx2 (float* x, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (x + i, avx2::gelu (_mm256_loadu_ps (x + i)));
    if (i < n)
    {
        const __m256i mask = avx2::laneMask (n - i);
        _mm256_maskstore_ps (x + i, mask, avx2::gelu (_mm256_maskload_ps (x + i, mask)));
    }
}

namespace
{
    void softmaxRow (float* row, int cols)
    {
        // 19 columns give full = 16 and a tail of 3.
        const int full = cols - cols % 8;
        const __m256i tailMask = avx2::laneMask (cols - full);
        const __m256 minusInfinity = _mm256_set1_ps (-__builtin_inff());

        __m256 maxima = minusInfinity;
        for (int i = 0; i < full; i += 8)
            maxima = _mm256_max_ps (maxima, _mm256_loadu_ps (row + i));
        if (full < cols)
        {
            const __m256 tail = _mm256_maskload_ps (row + full, tailMask);
            // The masked load leaves 0 in the unused lanes, which would win over a row of negative
            // values. For −200, −201 a maximum of 0 would push both exponents onto the
            // exponential's lower clamp and make the two results equal.
            maxima = _mm256_max_ps (maxima, _mm256_blendv_ps (minusInfinity, tail, _mm256_castsi256_ps (tailMask)));
        }
        const __m256 rowMax = _mm256_set1_ps (avx2::horizontalMax (maxima));

        __m256 sums = _mm256_setzero_ps();
        for (int i = 0; i < full; i += 8)
        {
            const __m256 e = avx2::exp (_mm256_sub_ps (_mm256_loadu_ps (row + i), rowMax));
            _mm256_storeu_ps (row + i, e);
            sums = _mm256_add_ps (sums, e);
        }
        if (full < cols)
        {
            const __m256 e = avx2::exp (_mm256_sub_ps (_mm256_maskload_ps (row + full, tailMask), rowMax));
            // The unused lanes hold exp (−rowMax), not 0, and would be counted in the sum if they
            // were not cleared.
            const __m256 kept = _mm256_and_ps (e, _mm256_castsi256_ps (tailMask));
            _mm256_maskstore_ps (row + full, tailMask, kept);
            sums = _mm256_add_ps (sums, kept);
        }

        // The largest value contributed exp (0), so the divisor is about 1 or more.
        const __m256 scale = _mm256_set1_ps (1.0f / avx2::horizontalSum (sums));
        for (int i = 0; i < full; i += 8)
            _mm256_storeu_ps (row + i, _mm256_mul_ps (_mm256_loadu_ps (row + i), scale));
        if (full < cols)
            _mm256_maskstore_ps (row + full, tailMask, _mm256_mul_ps (_mm256_maskload_ps (row + full, tailMask), scale));
    }
} // namespace

void rtSoftmaxRowsAvx2 (float* S, int rows, int cols, int stride)
{
    if (cols <= 0)
        return;
    for (int r = 0; r < rows; ++r)
        softmaxRow (S + static_cast<long> (r) * stride, cols);
}

} // namespace rev
