#pragma once

#include <cstdint>
#include <cstring>

// Register-blocked kernels written with the compiler's vector types, for the files that are built with
// the machine's instruction set and contracted multiply-adds (see CMakeLists.txt); include it from no
// other file, or its vector width would differ between files.

namespace rvb::vectors
{
#if defined(__AVX512F__)
constexpr int lanes = 16;
constexpr int accumulators = 24;  // of 32 vector registers: the rest hold loaded operands
#else
constexpr int lanes = 8;
constexpr int accumulators = 12;  // of 16
#endif
using Vec = float __attribute__ ((vector_size (lanes * sizeof (float))));

inline Vec load (const float* p)
{
    Vec v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vec v)
{
    std::memcpy (p, &v, sizeof (v));
}

// x - 0 is x for every x, so this is a plain broadcast; `Vec {} + x` is not (-0 + 0 is +0), and the
// compiler would keep a scalar addition before every broadcast of the register-blocked loops.
inline Vec splat (float x)
{
    return x - Vec {};
}

/** out[r] = factor[r] x sum over i of a[r][i] x b[i], for R rows of a (`inner` values, aStride apart) and
    `inner` rows of b of NV vectors (bStride apart); the rows of out lie outStride apart, and a null factor
    is 1. With `accumulate` the sum adds to what out holds, and the factor scales the total. The
    accumulators stay in registers: R x NV must not exceed `accumulators`. */
template <int NV, int R>
void rowProduct (float* out, int64_t outStride, const float* factor, const float* a, int64_t aStride, const float* b,
                 int64_t bStride, int64_t inner, bool accumulate = false)
{
    Vec acc[R][NV] = {};
    if (accumulate)
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int j = 0; j < NV; ++j)
                acc[r][j] = load (out + r * outStride + j * lanes);
    for (int64_t i = 0; i < inner; ++i)
    {
        Vec bv[NV];
#pragma GCC unroll 8
        for (int j = 0; j < NV; ++j)
            bv[j] = load (b + i * bStride + j * lanes);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
        {
            const Vec av = splat (a[r * aStride + i]);
#pragma GCC unroll 8
            for (int j = 0; j < NV; ++j)
                acc[r][j] += av * bv[j];
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
    {
        const Vec f = splat (factor != nullptr ? factor[r] : 1.0f);
#pragma GCC unroll 8
        for (int j = 0; j < NV; ++j)
            store (out + r * outStride + j * lanes, acc[r][j] * f);
    }
}
} // namespace rvb::vectors
