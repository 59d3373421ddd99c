/*
 * Gives sixteen-lane masking, exponential and GELU, following the same steps and constants as the
 * 8-lane versions, so a change to the formula at one width belongs in the other too. gelu hands
 * exp the negated square, and both work lane by lane without state.
 */
#pragma once

// 16-lane helpers shared by the AVX-512 kernels. Include only from sources compiled with AVX-512F,
// and keep everything here internal so no out-of-line copy can reach code built without it.

#include <immintrin.h>

namespace rev::avx512
{
namespace
{
    // Sets the low `count` bits: 5 gives 0x1F, 0 gives none. The count must not be negative; the
    // branch gives 16 and above the full mask, since shifting a 32-bit value by 32 or more is
    // undefined.
    inline __mmask16 laneMask (int count)
    {
        return count >= 16 ? static_cast<__mmask16> (0xFFFF) : static_cast<__mmask16> ((1u << count) - 1u);
    }

    /** The same Cephes exponential as the 8-lane kernels. */
    inline __m512 exp (__m512 y)
    {
        y = _mm512_min_ps (_mm512_max_ps (y, _mm512_set1_ps (-87.33655f)), _mm512_set1_ps (88.0f));
        // Rounds down to a whole number, as the scale bits of the immediate are zero. For y = −1,
        // −0.9427 goes to −1 and r becomes about −0.30685.
        const __m512 m = _mm512_roundscale_ps (_mm512_fmadd_ps (y, _mm512_set1_ps (1.442695f), _mm512_set1_ps (0.5f)),
                                               _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        __m512 r = _mm512_fnmadd_ps (m, _mm512_set1_ps (0.693359375f), y);
        r = _mm512_fmadd_ps (m, _mm512_set1_ps (0.00021219444f), r);

        __m512 p = _mm512_set1_ps (0.00019875691f);
        p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (0.0013981999f));
        p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (0.008333452f));
        p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (0.041665796f));
        p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (0.16666666f));
        p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (0.5f));

        const __m512 r2 = _mm512_mul_ps (r, r);
        const __m512 e = _mm512_add_ps (_mm512_fmadd_ps (p, r2, r), _mm512_set1_ps (1.0f));
        const __m512i exponent = _mm512_slli_epi32 (_mm512_add_epi32 (_mm512_cvtps_epi32 (m), _mm512_set1_epi32 (127)), 23);
        return _mm512_mul_ps (e, _mm512_castsi512_ps (exponent));
    }

    inline __m512 gelu (__m512 x)
    {
        // The sign is handled on integer vectors because the 512-bit float logic instructions need
        // AVX-512DQ, which goes beyond AVX-512F.
        const __m512i signBit = _mm512_set1_epi32 (static_cast<int> (0x80000000u));
        const __m512i bits = _mm512_castps_si512 (x);
        const __m512 a = _mm512_mul_ps (_mm512_castsi512_ps (_mm512_andnot_si512 (signBit, bits)), _mm512_set1_ps (0.70710677f));
        const __m512 one = _mm512_set1_ps (1.0f);
        const __m512 t = _mm512_div_ps (one, _mm512_fmadd_ps (a, _mm512_set1_ps (0.3275911f), one));

        __m512 poly = _mm512_set1_ps (1.0614054f);
        poly = _mm512_fmadd_ps (poly, t, _mm512_set1_ps (-1.4531521f));
        poly = _mm512_fmadd_ps (poly, t, _mm512_set1_ps (1.4214138f));
        poly = _mm512_fmadd_ps (poly, t, _mm512_set1_ps (-0.28449672f));
        poly = _mm512_fmadd_ps (poly, t, _mm512_set1_ps (0.2548296f));
        poly = _mm512_mul_ps (poly, t);

        const __m512 e = exp (_mm512_sub_ps (_mm512_setzero_ps(), _mm512_mul_ps (a, a)));
        const __m512 erfAbs = _mm512_fnmadd_ps (poly, e, one);
        // For x = 2, erfAbs is about 0.9545 and the result about 1.9545; for x = −2 the sign put
        // back here makes it about −0.0455.
        const __m512 erf = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (erfAbs), _mm512_and_si512 (bits, signBit)));
        return _mm512_mul_ps (_mm512_mul_ps (_mm512_set1_ps (0.5f), x), _mm512_add_ps (one, erf));
    }
} // namespace
} // namespace rev::avx512
