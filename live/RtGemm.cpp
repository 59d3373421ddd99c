/*
 * Computes linear layers (product, optional bias, optional GELU) and scaled matrix products,
 * choosing the kernel by the back end in use. rtLinearParallel either does a whole layer on the
 * calling thread or cuts the output columns into blocks of 32 that become pool tasks; the blocks
 * do not overlap, so the tasks write to C without a lock. Weights packed beforehand by
 * rtPackPanels are used on the avx2 back end only; elsewhere, or without panels, the plain weights
 * go through rtGemm.
 */
#include "live/RtGemm.h"

#include "live/RtActivations.h"
#include "live/RtIsa.h"
#include "live/RtWorkerPool.h"
#include "platform/VectorMath.h"

#include <algorithm>

namespace rev
{
namespace
{
    // Starts at column j0 because the columns before it may belong to another task, and a second
    // GELU over them would spoil their values.
    void geluRows (int M, int j0, int N, float* C, int ldc)
    {
        for (int i = 0; i < M; ++i)
            rtGeluOnBackEnd (C + static_cast<long> (i) * ldc + j0, N - j0, nullptr);
    }

    // The arguments of one layer, shared read-only by its tasks. It lives on the stack of
    // rtLinearParallel, so a task's pointer to it is good only until that call returns.
    struct LinearJob
    {
        int M, N, K;
        const float* A;
        int lda;
        const float* W;
        const float* bias;
        float* C;
        int ldc;
        bool gelu;
        const float* panels;
    };

    // Task `index` covers panels 2·index and 2·index + 1, which is 32 units. N = 70 makes 5 panels
    // and 3 tasks: panels 0–1, 2–3 and 4 alone, where the min stops the range.
    void twoPanelTask (void* context, int index)
    {
        const auto& job = *static_cast<const LinearJob*> (context);
        const int panels = (job.N + 15) / 16;
        rtGemmPacked (job.M, 2 * index, std::min (2 * index + 2, panels), job.N, job.K, job.A, job.lda,
                      job.panels, job.bias, job.gelu, job.C, job.ldc);
    }

    void columnTask (void* context, int index)
    {
        const auto& job = *static_cast<const LinearJob*> (context);
        rtGemm (job.M, 32 * index, std::min (32 * index + 32, job.N), job.K, job.A, job.lda, job.W, job.bias,
                job.C, job.ldc, job.gelu);
    }

    void runTasks (RtWorkerPool& pool, int tasks, bool split, RtWorkerPool::Task task, LinearJob& job)
    {
        if (split)
            pool.parallelFor (tasks, task, &job);
        else
            for (int i = 0; i < tasks; ++i)
                task (&job, i);
    }
} // namespace

void rtGemmPlatform (int M, int j0, int N, int K, const float* A, int lda, const float* W, const float* bias,
                     float* C, int ldc, bool gelu)
{
    if (M <= 0 || j0 >= N)
        return;

    // W holds K weights per output unit, one unit after another, so unit j0 starts at j0 · K and
    // the product takes W transposed.
    platform::matrixProduct (platform::Transpose::yes, M, N - j0, K, 1.0f, A, lda, W + static_cast<long> (j0) * K, K,
                             C + j0, ldc);
    for (int i = 0; i < M; ++i)
    {
        float* row = C + static_cast<long> (i) * ldc;
        if (bias != nullptr)
            for (int j = j0; j < N; ++j)
                row[j] += bias[j];
        // GELU is not linear, so it has to come after the bias.
        if (gelu)
            rtGelu (row + j0, N - j0, nullptr);
    }
}

void rtGemm (int M, int j0, int N, int K, const float* A, int lda, const float* W, const float* bias,
             float* C, int ldc, bool gelu)
{
    if (M <= 0 || j0 >= N)
        return;

    if (rtIsa() != RtIsa::avx2)
    {
        rtGemmPlatform (M, j0, N, K, A, lda, W, bias, C, ldc, gelu);
        return;
    }

    // This kernel takes no GELU flag, so the activation follows as a pass of its own over the same
    // columns.
    rtGemmAvx2 (M, j0, N, K, A, lda, W, K, bias, C, ldc);
    if (gelu)
        geluRows (M, j0, N, C, ldc);
}

// The last panel counts in full even when partly used: N = 70, K = 8 needs 5 · 16 · 8 = 640
// floats.
std::size_t rtPanelFloats (int N, int K)
{
    return static_cast<std::size_t> ((N + 15) / 16) * 16u * static_cast<std::size_t> (K);
}

void rtPackPanels (const float* W, int N, int K, float* panels)
{
    const int panelCount = (N + 15) / 16;
    for (int p = 0; p < panelCount; ++p)
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < 16; ++c)
            {
                // Each panel keeps the weights of its 16 units for one input side by side. With K
                // = 8, unit 17 and input 3 move from W[139] to panels[(8 + 3) · 16 + 1] =
                // panels[177]. Units past N are filled with zeros, so every panel has the full
                // width.
                const int unit = 16 * p + c;
                panels[(static_cast<std::size_t> (p) * K + k) * 16 + c] = unit < N ? W[static_cast<long> (unit) * K + k] : 0.0f;
            }
}

void rtGemmPacked (int M, int p0, int p1, int N, int K, const float* A, int lda, const float* panels,
                   const float* bias, bool gelu, float* C, int ldc)
{
    // There is no platform form here: the caller must already know that the avx2 back end is in
    // use, as rtLinearParallel does.
    if (rtAvx512Kernels())
        rtGemmPackedAvx512 (M, p0, p1, N, K, A, lda, panels, bias, gelu, C, ldc);
    else
        rtGemmPackedAvx2 (M, p0, p1, N, K, A, lda, panels, bias, gelu, C, ldc);
}

void rtLinearParallel (RtWorkerPool& pool, int M, int N, int K, const float* A, int lda, const float* W,
                       const float* bias, float* C, int ldc, bool gelu, const float* panels)
{
    LinearJob job { M, N, K, A, lda, W, bias, C, ldc, gelu, panels };
    const bool hasWorkers = pool.workerCount() > 0;

    if (panels != nullptr && rtIsa() == RtIsa::avx2)
    {
        const int panelCount = (N + 15) / 16;
        if (! hasWorkers)
        {
            rtGemmPacked (M, 0, panelCount, N, K, A, lda, panels, bias, gelu, C, ldc);
            return;
        }
        // More than 2 panels is the same as more than one task; a single task runs on the calling
        // thread and spares the pool.
        runTasks (pool, (panelCount + 1) / 2, panelCount > 2, twoPanelTask, job);
        return;
    }

    if (! hasWorkers)
    {
        rtGemm (M, 0, N, K, A, lda, W, bias, C, ldc, gelu);
        return;
    }
    // From 33 columns on there are at least two tasks; N = 70 gives columns 0–31, 32–63 and 64–69.
    runTasks (pool, (N + 31) / 32, N >= 33, columnTask, job);
}

void rtAttnGemmPlatform (bool transposed, int M, int N, int K, const float* A, int lda, float alpha,
                         const float* B, int ldb, float* C, int ldc)
{
    platform::matrixProduct (transposed ? platform::Transpose::yes : platform::Transpose::no, M, N, K, alpha, A, lda,
                             B, ldb, C, ldc);
}

void rtAttnGemm (bool transposed, int M, int N, int K, const float* A, int lda, float alpha,
                 const float* B, int ldb, float* C, int ldc)
{
    if (rtIsa() != RtIsa::avx2)
    {
        rtAttnGemmPlatform (transposed, M, N, K, A, lda, alpha, B, ldb, C, ldc);
        return;
    }

    if (! transposed)
    {
        rtGemmNNAvx2 (M, N, K, A, lda, B, alpha, ldb, C, ldc);
        return;
    }

    // Unlike the kernel for the untransposed case, this one takes no factor, so alpha is applied
    // to the finished product, row by row to leave any gap between the rows of C alone.
    rtGemmAvx2 (M, 0, N, K, A, lda, B, ldb, nullptr, C, ldc);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j)
            C[static_cast<long> (i) * ldc + j] *= alpha;
}

} // namespace rev
