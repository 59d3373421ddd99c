/*
 * Computes matrix products in small tiles whose sums fit in local arrays, next to three
 * element-wise loops. matrixProduct walks C tile by tile and hands each one to productBlock, or to
 * dotBlock when B is transposed, cutting the last tile in each direction to what remains. A tile
 * is summed over the whole of K before it is written, so the old content of C is never read. C
 * must not overlap A or B, because later tiles read the inputs again after earlier ones are
 * written.
 */
#include "platform/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace rev::platform
{
namespace
{
    // Blocks sized so that the compiler keeps the sums in vector registers.
    constexpr int rowBlock = 4;
    constexpr int columnBlock = 64;
    constexpr int dotRows = 2;
    constexpr int dotColumns = 4;
    constexpr int lanes = 8;

    /** Up to rowBlock rows and columnBlock columns of C = alpha·A·B, B holding K rows of N. */
    void productBlock (int rows, int columns, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                       float* C, int ldc) noexcept
    {
        // Starts at zero, so with K = 0 the tile is still written, as alpha × 0.
        float sums[rowBlock][columnBlock] = {};
        // With k outermost, one row of B serves all rows of the tile and the inner loop runs along
        // adjacent floats.
        for (int k = 0; k < K; ++k)
        {
            const float* b = B + static_cast<long> (k) * ldb;
            for (int r = 0; r < rows; ++r)
            {
                const float a = A[static_cast<long> (r) * lda + k];
                for (int c = 0; c < columns; ++c)
                    sums[r][c] += a * b[c];
            }
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                C[static_cast<long> (r) * ldc + c] = alpha * sums[r][c];
    }

    /** Up to dotRows × dotColumns values of C = alpha·A·Bᵀ, B holding N rows of K: each a dot
        product summed in `lanes` partial sums. */
    void dotBlock (int rows, int columns, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                   float* C, int ldc) noexcept
    {
        float partial[dotRows][dotColumns][lanes] = {};
        // K = 19 gives 16: two steps of eight lanes, then k = 16 to 18 one by one below.
        const int whole = K - K % lanes;
        for (int k = 0; k < whole; k += lanes)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                {
                    const float* a = A + static_cast<long> (r) * lda + k;
                    const float* b = B + static_cast<long> (c) * ldb + k;
                    // Eight separate sums let this loop run in vector registers; a single float
                    // sum would have to be added strictly in order.
                    for (int l = 0; l < lanes; ++l)
                        partial[r][c][l] += a[l] * b[l];
                }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const float* a = A + static_cast<long> (r) * lda;
                const float* b = B + static_cast<long> (c) * ldb;
                float sum = 0.0f;
                for (int k = whole; k < K; ++k)
                    sum += a[k] * b[k];
                for (int l = 0; l < lanes; ++l)
                    sum += partial[r][c][l];
                C[static_cast<long> (r) * ldc + c] = alpha * sum;
            }
    }
} // namespace

void vectorExp (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

void vectorAdd (const float* add, float* inOut, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        inOut[i] += add[i];
}

void vectorClear (float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f;
}

void matrixProduct (Transpose transposeB, int M, int N, int K, float alpha, const float* A, int lda,
                    const float* B, int ldb, float* C, int ldc) noexcept
{
    K = std::max (K, 0);
    if (transposeB == Transpose::no)
    {
        // M = 6 and N = 100 give row tiles of 4 and 2 and column tiles of 64 and 36. With M or N
        // at 0 or below, C is left untouched.
        for (int i = 0; i < M; i += rowBlock)
            for (int j = 0; j < N; j += columnBlock)
                productBlock (std::min (rowBlock, M - i), std::min (columnBlock, N - j), K, alpha,
                              A + static_cast<long> (i) * lda, lda, B + j, ldb, C + static_cast<long> (i) * ldc + j, ldc);
        return;
    }
    // Columns of C are rows of B here, so a step in j moves B by whole rows of ldb.
    for (int i = 0; i < M; i += dotRows)
        for (int j = 0; j < N; j += dotColumns)
            dotBlock (std::min (dotRows, M - i), std::min (dotColumns, N - j), K, alpha, A + static_cast<long> (i) * lda,
                      lda, B + static_cast<long> (j) * ldb, ldb, C + static_cast<long> (i) * ldc + j, ldc);
}

} // namespace rev::platform
