/*
 * Works on eight floats at a time: selects leading lanes, folds a register into one scalar, and
 * approximates the exponential and GELU lane by lane. gelu relies on exp for the Gaussian factor
 * of its erf formula; nothing here keeps state.
 */
#pragma once

// 8-lane helpers shared by the AVX2 kernels. Include only from sources compiled with AVX2 and FMA,
// and keep everything here internal so no out-of-line copy can reach code built without them.

#include <immintrin.h>

namespace rev::avx2
{
namespace
{
    /** Lanes 0..count−1 set (count 0..8), for masked loads and stores. */
    inline __m256i laneMask (int count)
    {
        const __m256i index = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), index);
    }

    // Folds the halves together: lanes 1 to 8 become 6, 8, 10, 12, then 16, 20, then 36. A
    // left-to-right sum may round differently.
    inline float horizontalSum (__m256 v)
    {
        __m128 sum = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
        return _mm_cvtss_f32 (sum);
    }

    // Expects no NaN: the instruction returns its second operand when either is NaN, so the lane
    // decides whether one survives.
    inline float horizontalMax (__m256 v)
    {
        __m128 m = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
        return _mm_cvtss_f32 (m);
    }

    /** The single-precision Cephes exponential, argument clamped to −87.33655..88. */
    inline __m256 exp (__m256 y)
    {
        // Keeps m within −126 to 127, so the biased exponent below stays within 1 to 254, the
        // normal floats. A NaN becomes the lower bound.
        y = _mm256_min_ps (_mm256_max_ps (y, _mm256_set1_ps (-87.33655f)), _mm256_set1_ps (88.0f));
        const __m256 m = _mm256_floor_ps (_mm256_fmadd_ps (y, _mm256_set1_ps (1.442695f), _mm256_set1_ps (0.5f)));
        // Subtracts m·ln 2 in two parts, 0.693359375 − 0.00021219444, to keep bits that one
        // rounded constant would lose. For y = 1, m is 1 and r about 0.30685.
        __m256 r = _mm256_fnmadd_ps (m, _mm256_set1_ps (0.693359375f), y);
        r = _mm256_fmadd_ps (m, _mm256_set1_ps (0.00021219444f), r);

        __m256 p = _mm256_set1_ps (0.00019875691f);
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (0.0013981999f));
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (0.008333452f));
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (0.041665796f));
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (0.16666666f));
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (0.5f));

        const __m256 r2 = _mm256_mul_ps (r, r);
        const __m256 e = _mm256_add_ps (_mm256_fmadd_ps (p, r2, r), _mm256_set1_ps (1.0f));
        // Builds 2^m directly in the exponent bits: m = 1 gives 128 << 23, which is 2.0, and e ≈
        // 1.35914 doubles to 2.71828.
        const __m256i exponent = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvtps_epi32 (m), _mm256_set1_epi32 (127)), 23);
        return _mm256_mul_ps (e, _mm256_castsi256_ps (exponent));
    }

    /** GELU with erf by Abramowitz and Stegun 7.1.26. */
    inline __m256 gelu (__m256 x)
    {
        const __m256 signBit = _mm256_set1_ps (-0.0f);
        const __m256 a = _mm256_mul_ps (_mm256_andnot_ps (signBit, x), _mm256_set1_ps (0.70710677f));
        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256 t = _mm256_div_ps (one, _mm256_fmadd_ps (a, _mm256_set1_ps (0.3275911f), one));

        __m256 poly = _mm256_set1_ps (1.0614054f);
        poly = _mm256_fmadd_ps (poly, t, _mm256_set1_ps (-1.4531521f));
        poly = _mm256_fmadd_ps (poly, t, _mm256_set1_ps (1.4214138f));
        poly = _mm256_fmadd_ps (poly, t, _mm256_set1_ps (-0.28449672f));
        poly = _mm256_fmadd_ps (poly, t, _mm256_set1_ps (0.2548296f));
        poly = _mm256_mul_ps (poly, t);

        const __m256 e = exp (_mm256_xor_ps (_mm256_mul_ps (a, a), signBit));
        const __m256 erfAbs = _mm256_fnmadd_ps (poly, e, one);
        // erf is odd, so it is computed for |x| and takes the sign of x here. For x = −1, 0.6827
        // becomes −0.6827 and the result is about −0.1587.
        const __m256 erf = _mm256_or_ps (erfAbs, _mm256_and_ps (x, signBit));
        return _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), x), _mm256_add_ps (one, erf));
    }
} // namespace
} // namespace rev::avx2
