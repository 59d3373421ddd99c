#pragma once

namespace rev::platform
{

/** The small vector layer that stands in for the platform's vector library: plain loops the compiler
    vectorises. Any thread; nothing allocates. */

/** out[i] = e^in[i] for i < n; `in` and `out` may be the same array. */
void vectorExp (const float* in, float* out, int n);

/** inOut[i] += add[i] for i < n. */
void vectorAdd (const float* add, float* inOut, int n) noexcept;

/** out[i] = 0 for i < n. */
void vectorClear (float* out, int n) noexcept;

/** How the second operand of matrixProduct is laid out. */
enum class Transpose
{
    no,  // B holds K rows of N values
    yes  // B holds N rows of K values, so that the product reads Bᵀ
};

/** C = alpha·A·B (or alpha·A·Bᵀ), all row-major with row strides in elements: A holds M rows of K
    values, C M rows of N values, which are overwritten (K ≤ 0 gives zeros). The platform's matrix
    product, kept inside the program rather than taken from a shared BLAS library: such a library is
    one per process, and its thread pool and settings belong to whoever else loaded it. Runs on the
    calling thread; never allocates; several threads may call it at once on different outputs. */
void matrixProduct (Transpose transposeB, int M, int N, int K, float alpha, const float* A, int lda,
                    const float* B, int ldb, float* C, int ldc) noexcept;

} // namespace rev::platform
