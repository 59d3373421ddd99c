// Compiled with AVX2 and FMA enabled; called only after the avx2 back end was chosen.
#include "live/RtGemm.h"
#include "live/RtPackedTile.h"
#include "live/RtVectorAvx2.h"

namespace rev
{
namespace
{
    constexpr int kChunk = 1 << 20;

    /** One stretch of K, and what to do with its sums: store or add, and whether the bias joins. */
    struct Chunk
    {
        int k0, length;
        bool first, last;
    };

    inline void finish (float* c, float sum, const Chunk& chunk, const float* bias, int j)
    {
        if (! chunk.first)
            sum += *c;
        if (chunk.last && bias != nullptr)
            sum += bias[j];
        *c = sum;
    }

    /** Dot products of one row with eight weight rows, reduced by pairwise horizontal adds. */
    inline __m256 dotEight (const float* a, const float* w, long ldw, const Chunk& chunk)
    {
        __m256 acc[8];
        for (auto& v : acc)
            v = _mm256_setzero_ps();

        // A single row uses each weight once: the product waits on memory, so the next eight rows are
        // fetched while these are summed.
        const int full = chunk.length - chunk.length % 8;
        for (int k = 0; k < full; k += 8)
        {
            if (k % 16 == 0)
                for (int r = 8; r < 16; ++r)
                    _mm_prefetch (reinterpret_cast<const char*> (w + r * ldw + k), _MM_HINT_T0);
            const __m256 x = _mm256_loadu_ps (a + k);
            for (int r = 0; r < 8; ++r)
                acc[r] = _mm256_fmadd_ps (x, _mm256_loadu_ps (w + r * ldw + k), acc[r]);
        }
        if (full < chunk.length)
        {
            const __m256i mask = avx2::laneMask (chunk.length - full);
            const __m256 x = _mm256_maskload_ps (a + full, mask);
            for (int r = 0; r < 8; ++r)
                acc[r] = _mm256_fmadd_ps (x, _mm256_maskload_ps (w + r * ldw + full, mask), acc[r]);
        }

        const __m256 s01 = _mm256_hadd_ps (acc[0], acc[1]), s23 = _mm256_hadd_ps (acc[2], acc[3]);
        const __m256 s45 = _mm256_hadd_ps (acc[4], acc[5]), s67 = _mm256_hadd_ps (acc[6], acc[7]);
        const __m256 s0123 = _mm256_hadd_ps (s01, s23), s4567 = _mm256_hadd_ps (s45, s67);
        return _mm256_add_ps (_mm256_permute2f128_ps (s0123, s4567, 0x20),
                              _mm256_permute2f128_ps (s0123, s4567, 0x31));
    }

    /** `rows` (1..3) rows against four weight rows: up to twelve accumulators. */
    template <int rows>
    inline void tileFour (const float* const* a, const float* w, long ldw, const Chunk& chunk, float out[3][4])
    {
        __m256 acc[rows][4];
        for (auto& row : acc)
            for (auto& v : row)
                v = _mm256_setzero_ps();

        const auto step = [&] (int k, __m256i mask, bool masked)
        {
            __m256 wv[4];
            for (int c = 0; c < 4; ++c)
                wv[c] = masked ? _mm256_maskload_ps (w + c * ldw + k, mask) : _mm256_loadu_ps (w + c * ldw + k);
            for (int r = 0; r < rows; ++r)
            {
                const __m256 x = masked ? _mm256_maskload_ps (a[r] + k, mask) : _mm256_loadu_ps (a[r] + k);
                for (int c = 0; c < 4; ++c)
                    acc[r][c] = _mm256_fmadd_ps (x, wv[c], acc[r][c]);
            }
        };

        const int full = chunk.length - chunk.length % 8;
        const __m256i none = _mm256_setzero_si256();
        for (int k = 0; k < full; k += 8)
            step (k, none, false);
        if (full < chunk.length)
            step (full, avx2::laneMask (chunk.length - full), true);

        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 4; ++c)
                out[r][c] = avx2::horizontalSum (acc[r][c]);
    }

    inline float dotOne (const float* a, const float* w, const Chunk& chunk)
    {
        __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
        int k = 0;
        for (; k + 16 <= chunk.length; k += 16)
        {
            acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (w + k), acc0);
            acc1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 8), _mm256_loadu_ps (w + k + 8), acc1);
        }
        for (; k < chunk.length; k += 8)
        {
            const __m256i mask = avx2::laneMask (chunk.length - k);
            acc0 = _mm256_fmadd_ps (_mm256_maskload_ps (a + k, mask), _mm256_maskload_ps (w + k, mask), acc0);
        }
        return avx2::horizontalSum (_mm256_add_ps (acc0, acc1));
    }

    void gemmChunk (int M, int j0, int N, const float* A, long lda, const float* W, long ldw,
                    const float* bias, float* C, long ldc, const Chunk& chunk)
    {
        int j = j0;
        if (M == 1)
        {
            for (; N - j >= 8; j += 8)
            {
                alignas (32) float sums[8];
                _mm256_store_ps (sums, dotEight (A + chunk.k0, W + j * ldw + chunk.k0, ldw, chunk));
                for (int c = 0; c < 8; ++c)
                    finish (C + j + c, sums[c], chunk, bias, j + c);
            }
        }

        for (; N - j >= 4; j += 4)
        {
            const float* w = W + j * ldw + chunk.k0;
            float out[3][4];
            int i = 0;
            for (; i + 3 <= M; i += 3)
            {
                const float* rows[3] = { A + i * lda + chunk.k0, A + (i + 1) * lda + chunk.k0, A + (i + 2) * lda + chunk.k0 };
                tileFour<3> (rows, w, ldw, chunk, out);
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        finish (C + (i + r) * ldc + j + c, out[r][c], chunk, bias, j + c);
            }
            for (; i < M; ++i)
            {
                const float* rows[3] = { A + i * lda + chunk.k0, nullptr, nullptr };
                tileFour<1> (rows, w, ldw, chunk, out);
                for (int c = 0; c < 4; ++c)
                    finish (C + i * ldc + j + c, out[0][c], chunk, bias, j + c);
            }
        }

        for (; j < N; ++j)
            for (int i = 0; i < M; ++i)
                finish (C + i * ldc + j, dotOne (A + i * lda + chunk.k0, W + j * ldw + chunk.k0, chunk), chunk, bias, j);
    }
} // namespace

void rtGemmAvx2 (int M, int j0, int N, int K, const float* A, int lda, const float* W, int ldw,
                 const float* bias, float* C, int ldc)
{
    if (M <= 0 || j0 >= N)
        return;

    const int total = K > 0 ? K : 0;
    int k0 = 0;
    do
    {
        const int length = total - k0 < kChunk ? total - k0 : kChunk;
        const Chunk chunk { k0, length, k0 == 0, k0 + length >= total };
        gemmChunk (M, j0, N, A, lda, W, ldw, bias, C, ldc, chunk);
        k0 += length;
    }
    while (k0 < total);
}

namespace
{
    /** Adds the bias, applies the GELU when asked and stores one row's 16 results of a panel, only the
        valid columns of a partial one. */
    inline void storePanelRow (__m256 v0, __m256 v1, const float* bias16, bool gelu, float* out, int columnsValid)
    {
        v0 = _mm256_add_ps (v0, _mm256_loadu_ps (bias16));
        v1 = _mm256_add_ps (v1, _mm256_loadu_ps (bias16 + 8));
        if (gelu)
        {
            v0 = avx2::gelu (v0);
            v1 = avx2::gelu (v1);
        }
        if (columnsValid == 16)
        {
            _mm256_storeu_ps (out, v0);
            _mm256_storeu_ps (out + 8, v1);
            return;
        }
        _mm256_maskstore_ps (out, avx2::laneMask (columnsValid < 8 ? columnsValid : 8), v0);
        _mm256_maskstore_ps (out + 8, avx2::laneMask (columnsValid > 8 ? columnsValid - 8 : 0), v1);
    }

    /** Six rows (repeating the last valid one) against one 16-column panel. The twelve accumulators
        are named one by one: held in an array, GCC writes them back to the stack at every step. */
    void packedTile (int rowsValid, const float* const* rows, const float* panel, int K, const float* bias16,
                     bool gelu, float* const* out, int columnsValid, const char* prefetch, int prefetchStepBytes)
    {
        const float *a0 = rows[0], *a1 = rows[1], *a2 = rows[2], *a3 = rows[3], *a4 = rows[4], *a5 = rows[5];
        __m256 c00 = _mm256_setzero_ps(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00;
        __m256 c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00;

        for (int k = 0; k < K; ++k)
        {
            // A step of a few bytes asks for one line several times over: cheaper than a branch.
            _mm_prefetch (prefetch, _MM_HINT_T0);
            prefetch += prefetchStepBytes;
            const __m256 w0 = _mm256_loadu_ps (panel + 16 * k), w1 = _mm256_loadu_ps (panel + 16 * k + 8);
            __m256 x = _mm256_broadcast_ss (a0 + k);
            c00 = _mm256_fmadd_ps (x, w0, c00);
            c01 = _mm256_fmadd_ps (x, w1, c01);
            x = _mm256_broadcast_ss (a1 + k);
            c10 = _mm256_fmadd_ps (x, w0, c10);
            c11 = _mm256_fmadd_ps (x, w1, c11);
            x = _mm256_broadcast_ss (a2 + k);
            c20 = _mm256_fmadd_ps (x, w0, c20);
            c21 = _mm256_fmadd_ps (x, w1, c21);
            x = _mm256_broadcast_ss (a3 + k);
            c30 = _mm256_fmadd_ps (x, w0, c30);
            c31 = _mm256_fmadd_ps (x, w1, c31);
            x = _mm256_broadcast_ss (a4 + k);
            c40 = _mm256_fmadd_ps (x, w0, c40);
            c41 = _mm256_fmadd_ps (x, w1, c41);
            x = _mm256_broadcast_ss (a5 + k);
            c50 = _mm256_fmadd_ps (x, w0, c50);
            c51 = _mm256_fmadd_ps (x, w1, c51);
        }

        const __m256 acc[6][2] = { { c00, c01 }, { c10, c11 }, { c20, c21 }, { c30, c31 }, { c40, c41 }, { c50, c51 } };
        for (int r = 0; r < rowsValid; ++r)
            storePanelRow (acc[r][0], acc[r][1], bias16, gelu, out[r], columnsValid);
    }

    /** One row against one panel. Each weight is used once, so the product waits on memory: four steps
        of k go to independent accumulators so that the loads never wait on a sum, and the panels, one
        contiguous stream, are fetched a few lines ahead. */
    void packedRow (const float* a, const float* panel, int K, const float* bias16, bool gelu, float* out, int columnsValid)
    {
        constexpr int linesAhead = 24;
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, t0 = s0, t1 = s0, u0 = s0, u1 = s0, v0 = s0, v1 = s0;
        int k = 0;
        for (; k + 4 <= K; k += 4)
        {
            const float* w = panel + 16 * k;
            for (int line = 0; line < 4; ++line)
                _mm_prefetch (reinterpret_cast<const char*> (w + 16 * (linesAhead + line)), _MM_HINT_T0);
            s0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k), _mm256_loadu_ps (w), s0);
            s1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k), _mm256_loadu_ps (w + 8), s1);
            t0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 1), _mm256_loadu_ps (w + 16), t0);
            t1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 1), _mm256_loadu_ps (w + 24), t1);
            u0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 2), _mm256_loadu_ps (w + 32), u0);
            u1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 2), _mm256_loadu_ps (w + 40), u1);
            v0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 3), _mm256_loadu_ps (w + 48), v0);
            v1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k + 3), _mm256_loadu_ps (w + 56), v1);
        }
        for (; k < K; ++k)
        {
            s0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k), _mm256_loadu_ps (panel + 16 * k), s0);
            s1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + k), _mm256_loadu_ps (panel + 16 * k + 8), s1);
        }
        storePanelRow (_mm256_add_ps (_mm256_add_ps (s0, t0), _mm256_add_ps (u0, v0)),
                       _mm256_add_ps (_mm256_add_ps (s1, t1), _mm256_add_ps (u1, v1)), bias16, gelu, out, columnsValid);
    }
} // namespace

void rtGemmPackedAvx2 (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                       const float* bias, bool gelu, float* C, int ldc)
{
    if (M <= 0)
        return;
    for (int p = p0; p < p1; ++p)
    {
        const int columns = N - 16 * p < 16 ? N - 16 * p : 16;
        alignas (32) float padded[16] = {};
        const float* bias16 = padded;
        if (bias != nullptr && columns == 16)
            bias16 = bias + 16 * p;
        else if (bias != nullptr)
            for (int c = 0; c < columns; ++c)
                padded[c] = bias[16 * p + c];

        // The weights stream from memory once per frame: while the tiles of rows work on this panel,
        // the next one is fetched, each tile a share of its lines. Fetched by the first tile alone, the
        // panel would have to arrive as fast as that tile computes, near the memory's whole bandwidth.
        // The product's last panel fetches what follows it: the packed weights lie in the order the
        // network runs its layers, so that is the next product's first panel, which would otherwise
        // wait on memory at the start of every product (past the end, a prefetch never faults). A
        // call that ends before the last panel leaves the next one to another thread and fetches its
        // own last panel again, already in cache.
        const float* panel = panels + 16L * K * p;
        const bool productEnds = p + 1 == (N + 15) / 16;
        const auto* next = reinterpret_cast<const char*> (p + 1 < p1 || productEnds ? panel + 16L * K : panel);
        const int tiles = (M + 5) / 6, linesPerTile = (K + tiles - 1) / tiles;
        const int stepBytes = (64 + tiles - 1) / tiles;
        for (int i0 = 0; i0 < M; i0 += 6)
        {
            const float* rows[6];
            float* out[6];
            const int valid = packedTileRows (M, i0, A, lda, C, ldc, 16 * p, rows, out);
            if (valid == 1)
                packedRow (rows[0], panel, K, bias16, gelu, out[0], columns);
            else
                packedTile (valid, rows, panel, K, bias16, gelu, out, columns, next + 64L * linesPerTile * (i0 / 6), stepBytes);
        }
    }
}

void rtGemmNNAvx2 (int M, int N, int K, const float* A, int lda, const float* B, float alpha, int ldb,
                   float* C, int ldc)
{
    if (N % 8 == 0 && N <= 64)
    {
        const int vectors = N / 8;
        const __m256 scale = _mm256_set1_ps (alpha);
        int i = 0;
        const auto rowsAtOnce = [&] (int count)
        {
            __m256 acc[3][8];
            for (int r = 0; r < count; ++r)
                for (int v = 0; v < vectors; ++v)
                    acc[r][v] = _mm256_setzero_ps();
            for (int k = 0; k < K; ++k)
            {
                const float* b = B + static_cast<long> (k) * ldb;
                for (int r = 0; r < count; ++r)
                {
                    const __m256 a = _mm256_broadcast_ss (A + static_cast<long> (i + r) * lda + k);
                    for (int v = 0; v < vectors; ++v)
                        acc[r][v] = _mm256_fmadd_ps (a, _mm256_loadu_ps (b + 8 * v), acc[r][v]);
                }
            }
            for (int r = 0; r < count; ++r)
                for (int v = 0; v < vectors; ++v)
                    _mm256_storeu_ps (C + static_cast<long> (i + r) * ldc + 8 * v, _mm256_mul_ps (scale, acc[r][v]));
        };
        for (; i + 3 <= M; i += 3)
            rowsAtOnce (3);
        for (; i < M; ++i)
            rowsAtOnce (1);
        return;
    }

    for (int i = 0; i < M; ++i)
    {
        float* c = C + static_cast<long> (i) * ldc;
        for (int j = 0; j < N; ++j)
            c[j] = 0.0f;
        for (int k = 0; k < K; ++k)
        {
            const float a = alpha * A[static_cast<long> (i) * lda + k];
            const float* b = B + static_cast<long> (k) * ldb;
            int j = 0;
            if (N >= 4)
            {
                const __m256 a8 = _mm256_set1_ps (a);
                for (; j + 32 <= N; j += 32)
                    for (int v = 0; v < 4; ++v)
                        _mm256_storeu_ps (c + j + 8 * v, _mm256_fmadd_ps (a8, _mm256_loadu_ps (b + j + 8 * v), _mm256_loadu_ps (c + j + 8 * v)));
                const __m128 a4 = _mm_set1_ps (a);
                for (; j + 4 <= N; j += 4)
                    _mm_storeu_ps (c + j, _mm_fmadd_ps (a4, _mm_loadu_ps (b + j), _mm_loadu_ps (c + j)));
            }
            for (; j < N; ++j)
                c[j] += a * b[j];
        }
    }
}

void rtCacheScoresAvx2 (const float* q, const float* keys, int d, int stride, int n, float* out, float scale)
{
    const __m256 s = _mm256_set1_ps (scale);
    for (int t0 = 0; t0 < n; t0 += 32)
    {
        __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
        for (int i = 0; i < d; ++i)
        {
            const __m256 qi = _mm256_set1_ps (q[i]);
            const float* k = keys + static_cast<long> (i) * stride + t0;
            for (int v = 0; v < 4; ++v)
                acc[v] = _mm256_fmadd_ps (qi, _mm256_loadu_ps (k + 8 * v), acc[v]);
        }

        alignas (32) float block[32];
        for (int v = 0; v < 4; ++v)
            _mm256_store_ps (block + 8 * v, _mm256_mul_ps (s, acc[v]));
        const int count = n - t0 < 32 ? n - t0 : 32;
        for (int t = 0; t < count; ++t)
            out[t0 + t] = block[t];
    }
}

void rtCacheMixAvx2 (const float* p, int n, const float* values, const float* current, float* out)
{
    __m256 acc[4];
    const __m256 self = _mm256_set1_ps (p[n]);
    for (int v = 0; v < 4; ++v)
        acc[v] = _mm256_mul_ps (self, _mm256_loadu_ps (current + 8 * v));
    for (int t = 0; t < n; ++t)
    {
        const __m256 weight = _mm256_set1_ps (p[t]);
        for (int v = 0; v < 4; ++v)
            acc[v] = _mm256_fmadd_ps (weight, _mm256_loadu_ps (values + 32L * t + 8 * v), acc[v]);
    }
    for (int v = 0; v < 4; ++v)
        _mm256_storeu_ps (out + 8 * v, acc[v]);
}

} // namespace rev
