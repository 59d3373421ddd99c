#pragma once

#include <cstddef>

namespace rev
{

class RtWorkerPool;

/** Dense products of the Live network. All data is float32, row-major, with row strides (leading
    dimensions) in elements. A dense layer's weights W hold one row of K inputs per output unit, so a
    product computes C = A·Wᵀ + bias.

    Threading: no kernel keeps state or allocates (scratch lives on the stack), so several pool
    threads may call them at once on disjoint output columns. The back end comes from `rtIsa()`:
    avx2 runs the project's own kernels, portable and accelerate the platform's matrix product
    (`platform::matrixProduct`, on the calling thread: the worker pool splits the work). The functions
    named ...Avx2 and ...Avx512 require the processor features of their name; the dispatching
    functions only call them after `rtIsa()` chose avx2. */

/** C[i][j] = Σ_k A[i][k]·W[j][k] + bias[j] for rows i < M and columns j0 ≤ j < N, then GELU on those
    columns when `gelu` is set. Columns outside j0..N−1 are not touched; M ≤ 0 or j0 ≥ N does
    nothing. `bias` may be null. */
void rtGemm (int M, int j0, int N, int K, const float* A, int lda, const float* W, const float* bias,
             float* C, int ldc, bool gelu);

/** rtGemm as the portable and accelerate back ends run it, whatever `rtIsa()` chose. */
void rtGemmPlatform (int M, int j0, int N, int K, const float* A, int lda, const float* W, const float* bias,
                     float* C, int ldc, bool gelu);

/** The same product without activation, with W of row stride `ldw`, on 8-lane FMA. K is summed in
    chunks of at most 2^20 values; nothing past the end of a row is read. */
void rtGemmAvx2 (int M, int j0, int N, int K, const float* A, int lda, const float* W, int ldw,
                 const float* bias, float* C, int ldc);

/** Values a packed copy of an N × K weight matrix holds: ⌈N/16⌉ panels of 16·K values. */
std::size_t rtPanelFloats (int N, int K);

/** Packs W (N rows of K) into 16-column panels: panel p holds, for k = 0..K−1, the 16 values
    W[16p + c][k], with 0 for units at or past N. `panels` holds `rtPanelFloats` values and should
    start on a 64-byte boundary. */
void rtPackPanels (const float* W, int N, int K, float* panels);

/** The product for the columns of panels p0..p1−1 from packed panels, bias (null for none) and GELU
    included. Uses the 512-bit kernel where the processor has it. */
void rtGemmPacked (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                   const float* bias, bool gelu, float* C, int ldc);

/** The packed product on 8-lane FMA: 6-row micro tiles of 16 columns. */
void rtGemmPackedAvx2 (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                       const float* bias, bool gelu, float* C, int ldc);

/** The packed product on 16-lane AVX-512: one panel is one vector. */
void rtGemmPackedAvx512 (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                         const float* bias, bool gelu, float* C, int ldc);

/** The whole product over columns 0..N−1, split over the pool: two panels a task with packed panels
    on the avx2 back end (`panels` may be null), 32 columns a task otherwise. Small products run on
    the calling thread. */
void rtLinearParallel (RtWorkerPool& pool, int M, int N, int K, const float* A, int lda, const float* W,
                       const float* bias, float* C, int ldc, bool gelu, const float* panels);

/** The attention's small products: C = alpha·A·Bᵀ (B has N rows of K) when `transposed`, else
    C = alpha·A·B (B has K rows of N). C is overwritten. */
void rtAttnGemm (bool transposed, int M, int N, int K, const float* A, int lda, float alpha,
                 const float* B, int ldb, float* C, int ldc);

/** rtAttnGemm as the portable and accelerate back ends run it, whatever `rtIsa()` chose. */
void rtAttnGemmPlatform (bool transposed, int M, int N, int K, const float* A, int lda, float alpha,
                         const float* B, int ldb, float* C, int ldc);

/** C = alpha·A·B on 8-lane FMA (B has K rows of N). */
void rtGemmNNAvx2 (int M, int N, int K, const float* A, int lda, const float* B, float alpha, int ldb,
                   float* C, int ldc);

/** out[t] = scale·Σ_i q[i]·keys[i·stride + t] for t = 0..n−1; `stride` is a multiple of 32 and the
    padded slots up to it may be read. d ≤ 0 gives zeros. */
void rtCacheScoresAvx2 (const float* q, const float* keys, int d, int stride, int n, float* out, float scale);

/** For 32-value heads: out = p[n]·current + Σ_{t<n} p[t]·values[32t .. 32t + 31]. */
void rtCacheMixAvx2 (const float* p, int n, const float* values, const float* current, float* out);

} // namespace rev
