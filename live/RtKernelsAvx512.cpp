// Compiled with AVX-512F enabled; called only where the processor and the system support it.
#include "live/RtActivations.h"
#include "live/RtGemm.h"
#include "live/RtPackedTile.h"
#include "live/RtVectorAvx512.h"

namespace rev
{

// Works in place: whole vectors of 16 first, then the remaining n mod 16 floats under a mask. With
// n = 35 the loop handles 0 to 31 and the mask covers the last three; with n of 0 or below nothing
// is touched.
void rtGeluAvx512 (float* x, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps (x + i, avx512::gelu (_mm512_loadu_ps (x + i)));
    // The masked load and store access just the n - i remaining lanes, so nothing past the end of
    // x is read or written.
    if (i < n)
    {
        const __mmask16 mask = avx512::laneMask (n - i);
        _mm512_mask_storeu_ps (x + i, mask, avx512::gelu (_mm512_maskz_loadu_ps (mask, x + i)));
    }
}

// Softmax in place over each row in three passes: find the maximum, replace each score by
// exp(score - maximum) while summing, then divide by the sum. Subtracting the maximum makes the
// largest exponent 0, so exp cannot overflow. Floats between cols and stride stay as they are.
void rtSoftmaxRowsAvx512 (float* S, int rows, int cols, int stride)
{
    if (cols <= 0)
        return;

    // With cols = 20, full is 16 and the tail mask covers four lanes; with cols = 32 the tail
    // steps are skipped.
    const int full = cols - cols % 16;
    const __mmask16 tailMask = avx512::laneMask (cols - full);
    const __m512 minusInfinity = _mm512_set1_ps (-__builtin_inff());
    for (int r = 0; r < rows; ++r)
    {
        float* row = S + static_cast<long> (r) * stride;

        __m512 maxima = minusInfinity;
        for (int i = 0; i < full; i += 16)
            maxima = _mm512_max_ps (maxima, _mm512_loadu_ps (row + i));
        // Lanes outside the mask take minus infinity rather than zero: in a row of negative scores
        // a zero would win the maximum.
        if (full < cols)
            maxima = _mm512_max_ps (maxima, _mm512_mask_loadu_ps (minusInfinity, tailMask, row + full));
        const __m512 rowMax = _mm512_set1_ps (_mm512_reduce_max_ps (maxima));

        __m512 sums = _mm512_setzero_ps();
        for (int i = 0; i < full; i += 16)
        {
            const __m512 e = avx512::exp (_mm512_sub_ps (_mm512_loadu_ps (row + i), rowMax));
            _mm512_storeu_ps (row + i, e);
            sums = _mm512_add_ps (sums, e);
        }
        if (full < cols)
        {
            // The lanes loaded as zero would come out of exp as exp(-rowMax), so they are cleared
            // again before they reach the sum.
            const __m512 e = _mm512_maskz_mov_ps (tailMask, avx512::exp (_mm512_sub_ps (_mm512_maskz_loadu_ps (tailMask, row + full), rowMax)));
            _mm512_mask_storeu_ps (row + full, tailMask, e);
            sums = _mm512_add_ps (sums, e);
        }

        const __m512 scale = _mm512_set1_ps (1.0f / _mm512_reduce_add_ps (sums));
        for (int i = 0; i < full; i += 16)
            _mm512_storeu_ps (row + i, _mm512_mul_ps (_mm512_loadu_ps (row + i), scale));
        if (full < cols)
            _mm512_mask_storeu_ps (row + full, tailMask, _mm512_mul_ps (_mm512_maskz_loadu_ps (tailMask, row + full), scale));
    }
}

namespace
{
    /** Six rows (repeating the last valid one) against `panelCount` (1 or 2) consecutive panels. */
    template <int panelCount>
    void packedTile (int rowsValid, const float* const* rows, const float* panel, int K, const float* const* bias16,
                     bool gelu, float* const* out, const int* columnsValid)
    {
        // With two panels this makes 12 accumulators, which together with two weight vectors and
        // one broadcast input fit in the 32 AVX-512 registers.
        __m512 acc[6][panelCount];
        for (auto& row : acc)
            for (auto& v : row)
                v = _mm512_setzero_ps();

        // A panel is K lines of 16 weights, line k holding the weights of input k for 16 outputs.
        // With K = 256 the second panel starts 4096 floats after the first.
        const long panelStride = 16L * K;
        for (int k = 0; k < K; ++k)
        {
            __m512 w[panelCount];
            for (int q = 0; q < panelCount; ++q)
                w[q] = _mm512_loadu_ps (panel + q * panelStride + 16 * k);
            // All six rows are computed even when fewer are valid, which keeps the loop length
            // fixed; the repeated rows are dropped at the store below.
            for (int r = 0; r < 6; ++r)
            {
                const __m512 x = _mm512_set1_ps (rows[r][k]);
                for (int q = 0; q < panelCount; ++q)
                    acc[r][q] = _mm512_fmadd_ps (x, w[q], acc[r][q]);
            }
        }

        for (int r = 0; r < rowsValid; ++r)
            for (int q = 0; q < panelCount; ++q)
            {
                // Loads 16 floats whatever columnsValid says, so bias16[q] must always point to 16
                // readable ones.
                __m512 v = _mm512_add_ps (acc[r][q], _mm512_loadu_ps (bias16[q]));
                if (gelu)
                    v = avx512::gelu (v);
                _mm512_mask_storeu_ps (out[r] + 16 * q, avx512::laneMask (columnsValid[q]), v);
            }
    }

    /** One row against one panel: each weight is used once, so the product waits on memory. Four steps
        of k go to independent accumulators and the panels, one contiguous stream, are fetched ahead. */
    void packedRow (const float* a, const float* panel, int K, const float* bias16, bool gelu, float* out, int columnsValid)
    {
        // Counted in panel lines of 16 floats, or 64 bytes: 24 lines are six rounds of the loop
        // below. Near the end the address runs past the panel, which is harmless because a
        // prefetch never faults.
        constexpr int linesAhead = 24;
        __m512 s = _mm512_setzero_ps(), t = s, u = s, v = s;
        int k = 0;
        for (; k + 4 <= K; k += 4)
        {
            const float* w = panel + 16 * k;
            for (int line = 0; line < 4; ++line)
                _mm_prefetch (reinterpret_cast<const char*> (w + 16 * (linesAhead + line)), _MM_HINT_T0);
            s = _mm512_fmadd_ps (_mm512_set1_ps (a[k]), _mm512_loadu_ps (w), s);
            t = _mm512_fmadd_ps (_mm512_set1_ps (a[k + 1]), _mm512_loadu_ps (w + 16), t);
            u = _mm512_fmadd_ps (_mm512_set1_ps (a[k + 2]), _mm512_loadu_ps (w + 32), u);
            v = _mm512_fmadd_ps (_mm512_set1_ps (a[k + 3]), _mm512_loadu_ps (w + 48), v);
        }
        // The last K mod 4 inputs go to s alone: with K = 10 the loop above ends at k = 8 and this
        // one adds 8 and 9.
        for (; k < K; ++k)
            s = _mm512_fmadd_ps (_mm512_set1_ps (a[k]), _mm512_loadu_ps (panel + 16 * k), s);

        __m512 sum = _mm512_add_ps (_mm512_add_ps (s, t), _mm512_add_ps (u, v));
        sum = _mm512_add_ps (sum, _mm512_loadu_ps (bias16));
        if (gelu)
            sum = avx512::gelu (sum);
        _mm512_mask_storeu_ps (out, avx512::laneMask (columnsValid), sum);
    }
} // namespace

// Computes the columns of panels p0 to p1 - 1 for all M rows, taking two panels at a time and six
// rows within them. Calls with disjoint panel ranges write disjoint columns of C.
void rtGemmPackedAvx512 (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                         const float* bias, bool gelu, float* C, int ldc)
{
    for (int p = p0; p < p1; p += 2)
    {
        const int panelCount = p + 1 < p1 ? 2 : 1;
        // Zeros stand in for a missing bias, so the kernels can add one unconditionally. A last
        // panel with fewer than 16 columns gets its bias copied here, since a full load from
        // `bias` would read past its N values.
        alignas (64) float padded[2][16] = {};
        const float* bias16[2] = { padded[0], padded[1] };
        int columns[2] = { 0, 0 };
        for (int q = 0; q < panelCount; ++q)
        {
            const int first = 16 * (p + q);
            // With N = 40, panel 2 starts at column 32 and has 8 valid columns.
            columns[q] = N - first < 16 ? N - first : 16;
            if (bias != nullptr && columns[q] == 16)
                bias16[q] = bias + first;
            else if (bias != nullptr)
                for (int c = 0; c < columns[q]; ++c)
                    padded[q][c] = bias[first + c];
        }

        const float* panel = panels + 16L * K * p;
        for (int i0 = 0; i0 < M; i0 += 6)
        {
            const float* rows[6];
            float* out[6];
            const int valid = packedTileRows (M, i0, A, lda, C, ldc, 16 * p, rows, out);
            // A single row goes to its own kernel, as the tile would compute the same row six
            // times.
            if (valid == 1)
                for (int q = 0; q < panelCount; ++q)
                    packedRow (rows[0], panel + q * 16L * K, K, bias16[q], gelu, out[0] + 16 * q, columns[q]);
            else if (panelCount == 2)
                packedTile<2> (valid, rows, panel, K, bias16, gelu, out, columns);
            else
                packedTile<1> (valid, rows, panel, K, bias16, gelu, out, columns);
        }
    }
}

} // namespace rev
