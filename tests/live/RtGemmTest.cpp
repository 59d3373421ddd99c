/*
 * Checks the matrix products, the panel packing, the pooled linear layer, the attention products
 * and the time-cache kernels against double-precision dot products. The shape tables feed
 * checkProduct or checkAttention, which build the operands, hand them to a small lambda that
 * adapts one routine's signature, and then compare the whole of C. Cells outside the requested
 * range must still hold their guard value, so a wrong result and a stray write both fail. Tests
 * that call AVX2 or AVX-512 kernels directly first ask whether the processor and build can run
 * them.
 */
#include "live/RtGemm.h"
#include "live/RtIsa.h"
#include "live/RtWorkerPool.h"
#include "tests/live/KernelFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace livetest;
using namespace rev;

namespace
{
// The buffers of one product. Row i of A starts at i * lda, row j of W at j * ldw, and C[i * ldc +
// j] receives their dot product plus bias[j]. W therefore has one row per output column. A null
// bias means that none is added.
struct Operands
{
    const float* A;
    int lda;
    const float* W;
    int ldw;
    const float* bias;
    float* C;
    int ldc;
};

using Product = std::function<void (const Operands&)>;

// A product writes rows 0 to M - 1 and columns j0 to N - 1 of C, and sums over K terms. N is the
// end of the column range, not its length.
struct ProductShape
{
    int M, j0, N, K;
    bool bias, gelu;
};

std::string describe (const ProductShape& s)
{
    return "M " + std::to_string (s.M) + " j0 " + std::to_string (s.j0) + " N " + std::to_string (s.N) + " K "
         + std::to_string (s.K) + (s.bias ? " bias" : "") + (s.gelu ? " gelu" : "");
}

/** Runs one product on operands that end before protected pages and checks every output value
    against the double-precision reference and every other value of C against its guard. */
void checkProduct (const ProductShape& s, int ldwExtra, const Product& product)
{
    SCOPED_TRACE (describe (s));
    // Each stride differs from the others' and exceeds the row length, except that ldwExtra 0
    // leaves W without gaps, as needed by routines that take no weight stride.
    const int lda = s.K + 3, ldw = s.K + ldwExtra, ldc = s.N + 5;
    // With M 0 the operands still get one row, so the buffer sizes stay positive and the pointers
    // valid.
    const int rows = s.M > 0 ? s.M : 1;

    GuardedFloats A (static_cast<std::size_t> ((rows - 1) * lda + s.K));
    GuardedFloats W (static_cast<std::size_t> ((s.N - 1) * ldw + s.K));
    GuardedFloats bias (static_cast<std::size_t> (s.N));
    fillRandom (A.data(), A.size(), 11u + static_cast<std::uint32_t> (s.K));
    fillRandom (W.data(), W.size(), 23u + static_cast<std::uint32_t> (s.N));
    fillRandom (bias.data(), bias.size(), 37u, 0.5f);

    // C has a spare row and five spare columns, all guards. For M 2 and N 4 that is 3 * 9 = 27
    // floats, of which 8 may change when j0 is 0.
    std::vector<float> C (static_cast<std::size_t> ((rows + 1) * ldc), guardValue);
    product ({ A.data(), lda, W.data(), ldw, s.bias ? bias.data() : nullptr, C.data(), ldc });

    for (int i = 0; i < rows + 1; ++i)
        for (int j = 0; j < ldc; ++j)
        {
            const float got = C[static_cast<std::size_t> (i * ldc + j)];
            if (i >= s.M || j < s.j0 || j >= s.N)
            {
                ASSERT_EQ (got, guardValue) << "touched row " << i << " column " << j;
                continue;
            }

            auto ref = referenceDot (A.data() + i * lda, W.data() + j * ldw, s.K);
            double expected = ref.value + (s.bias ? bias[static_cast<std::size_t> (j)] : 0.0);
            // The tolerance is based on the sum of magnitudes, not on the result, because terms
            // that cancel leave a small value with the rounding error of large ones.
            double tolerance = singlePrecisionTolerance (ref.absoluteSum + (s.bias ? std::fabs (bias[static_cast<std::size_t> (j)]) : 0.0), s.K);
            if (s.gelu)
            {
                // GELU is applied after the bias. The error allowed for the product is kept and
                // the activation's own allowance is added to it.
                expected = referenceGelu (expected);
                tolerance = tolerance + 2e-6 * (1.0 + std::fabs (expected));
            }
            ASSERT_NEAR (got, expected, tolerance) << "row " << i << " column " << j;
        }
}

// Lists each combination from column 0 and, where N leaves room, again from a later column.
// withGelu must be false for kernels that have no activation argument, and panelAligned must be
// true for kernels that start at a whole panel.
std::vector<ProductShape> tableShapes (bool withGelu, bool panelAligned)
{
    std::vector<ProductShape> shapes;
    for (int M : { 0, 1, 2, 3, 5, 6, 7, 13 })
        for (int N : { 1, 4, 7, 8, 15, 16, 17, 33, 100 })
            for (int K : { 1, 7, 8, 9, 18 })
                for (bool bias : { false, true })
                    for (bool gelu : { false, true })
                    {
                        if (gelu && ! withGelu)
                            continue;
                        shapes.push_back ({ M, 0, N, K, bias, gelu });
                        // Aligned starts are multiples of 16: N 100 gives 48, N 33 gives 16, and N
                        // 17 gives 0, which adds no second shape. Unaligned, N 100 gives 51, while
                        // N 1 gives 1 and is dropped because no column would be left.
                        const int j0Later = panelAligned ? 16 * (N / 32) : N / 2 + 1;
                        if (j0Later > 0 && j0Later < N)
                            shapes.push_back ({ M, j0Later, N, K, bias, gelu });
                    }
    return shapes;
}

bool hasAvx2() { return processorHasAvx2Fma(); }
// A build for x86-64-v3 never runs the 512-bit kernels, so it does not test them either.
bool hasAvx512() { return processorHasAvx512() && rtBuildAllowsAvx512(); }

// GTEST_SKIP returns from the function it stands in, so use this directly in a test body. In a
// helper it would leave the helper alone and the test would carry on. The argument is pasted after
// has, so Avx2 calls hasAvx2().
#define SKIP_WITHOUT(feature) \
    if (! has##feature()) GTEST_SKIP() << "this processor or build has no " #feature

using PackedKernel = void (*) (int, int, int, int, int, const float*, int, const float*, const float*, bool, float*, int);

// Packs W afresh for each shape and runs the kernel on the panels. The shapes must be panel
// aligned, since the start is passed as a panel number.
void checkPackedKernel (PackedKernel kernel)
{
    for (const auto& s : tableShapes (true, true))
        checkProduct (s, 0, [&] (const Operands& o)
        {
            // The 16 spare floats are 64 bytes, enough to move the start up to the next 64-byte
            // boundary, which is at most 63 bytes away. The vector itself promises no such
            // alignment.
            std::vector<float> panels (rtPanelFloats (s.N, s.K) + 16);
            float* aligned = reinterpret_cast<float*> ((reinterpret_cast<std::uintptr_t> (panels.data()) + 63) & ~std::uintptr_t (63));
            rtPackPanels (o.W, s.N, s.K, aligned);
            // The panel range excludes its end, which is rounded up to take in a partly filled
            // panel: j0 16 and N 33 give panels 1 and 2.
            kernel (s.M, s.j0 / 16, (s.N + 15) / 16, s.N, s.K, o.A, o.lda, aligned, o.bias, s.gelu, o.C, o.ldc);
        });
}
} // namespace

TEST (RtGemm, MatchesTheReferenceOnTheChosenBackEnd)
{
    for (const auto& s : tableShapes (true, false))
        checkProduct (s, 0, [&] (const Operands& o)
                      { rtGemm (s.M, s.j0, s.N, s.K, o.A, o.lda, o.W, o.bias, o.C, o.ldc, s.gelu); });
}

// The portable and accelerate back ends, which a processor with AVX2 runs only when told to.
TEST (RtGemm, PlatformPathMatchesTheReferenceOnAnyProcessor)
{
    for (const auto& s : tableShapes (true, false))
        checkProduct (s, 0, [&] (const Operands& o)
                      { rtGemmPlatform (s.M, s.j0, s.N, s.K, o.A, o.lda, o.W, o.bias, o.C, o.ldc, s.gelu); });
}

// The five extra floats between weight rows hold random values, so a kernel that took K for the
// stride would read wrong weights. This kernel has no activation argument, hence no GELU shapes.
TEST (RtGemm, Avx2KernelHonoursTheWeightStride)
{
    SKIP_WITHOUT (Avx2);
    for (const auto& s : tableShapes (false, false))
        checkProduct (s, 5, [&] (const Operands& o)
                      { rtGemmAvx2 (s.M, s.j0, s.N, s.K, o.A, o.lda, o.W, o.ldw, o.bias, o.C, o.ldc); });
}

TEST (RtGemm, LongSumsAreChunkedAndTakeTheBiasOnce)
{
    SKIP_WITHOUT (Avx2);
    for (int M : { 1, 2 })
        for (int N : { 8, 5 })
        {
            // K is 2^20 + 1, so a split into power-of-two chunks of up to 2^20 terms leaves one
            // term over. A bias added once per chunk instead of once per sum would show up in the
            // result.
            const ProductShape s { M, 0, N, 1048577, true, false };
            checkProduct (s, 0, [&] (const Operands& o)
                          { rtGemmAvx2 (s.M, 0, s.N, s.K, o.A, o.lda, o.W, o.ldw, o.bias, o.C, o.ldc); });
            checkProduct (s, 0, [&] (const Operands& o)
                          { rtGemm (s.M, 0, s.N, s.K, o.A, o.lda, o.W, o.bias, o.C, o.ldc, false); });
        }
}

TEST (RtGemm, EmptyProductsWriteNothing)
{
    std::vector<float> A (64, 1.0f), W (64, 1.0f), C (64, guardValue);
    // The first call has no rows and the second no columns, as j0 equals N. Neither may write, and
    // the first also asks for GELU, which must not touch C either.
    rtGemm (0, 0, 4, 4, A.data(), 4, W.data(), nullptr, C.data(), 4, true);
    rtGemm (3, 4, 4, 4, A.data(), 4, W.data(), nullptr, C.data(), 4, false);
    for (float v : C)
        EXPECT_EQ (v, guardValue);
}

TEST (RtGemmPacked, Avx2PanelsMatchTheReference)
{
    SKIP_WITHOUT (Avx2);
    checkPackedKernel (rtGemmPackedAvx2);
}

TEST (RtGemmPacked, Avx512PanelsMatchTheReference)
{
    SKIP_WITHOUT (Avx512);
    checkPackedKernel (rtGemmPackedAvx512);
}

TEST (RtGemmPacked, PackingPadsTheLastPanelWithZeros)
{
    const int N = 17, K = 3;
    // Panels start at -1, so the zeros expected below must have been written by the packing and
    // can't be left over from the allocation.
    std::vector<float> W (N * K), panels (rtPanelFloats (N, K), -1.0f);
    for (int i = 0; i < N * K; ++i)
        W[static_cast<std::size_t> (i)] = static_cast<float> (i);
    rtPackPanels (W.data(), N, K, panels.data());

    // A panel holds 16 units for each k in turn, so unit j at step k lies at 16 * K * (j / 16) +
    // 16 * k + j % 16. The 17 units need two panels, or 96 floats, and the second has one real
    // unit and 15 of padding.
    ASSERT_EQ (panels.size(), 2u * 16u * K);
    EXPECT_EQ (panels[16 * 1 + 2], W[2 * K + 1]);           // panel 0, k 1, unit 2
    EXPECT_EQ (panels[16 * K + 16 * 2 + 0], W[16 * K + 2]); // panel 1, k 2, unit 16
    for (int k = 0; k < K; ++k)
        for (int c = 1; c < 16; ++c)
            EXPECT_EQ (panels[static_cast<std::size_t> (16 * K + 16 * k + c)], 0.0f);
}

TEST (RtLinearParallel, SplitsOverThePoolWithAndWithoutPanels)
{
    RtWorkerPool pool;
    for (int threads : { 1, 3 })
    {
        pool.resize (threads);
        for (const auto& s : tableShapes (true, false))
        {
            // rtLinearParallel takes no first column, so shapes with a later start don't apply.
            if (s.j0 != 0)
                continue;
            checkProduct (s, 0, [&] (const Operands& o)
                          { rtLinearParallel (pool, s.M, s.N, s.K, o.A, o.lda, o.W, o.bias, o.C, o.ldc, s.gelu, nullptr); });
            // Only the AVX2 choice is tested with packed panels. The call above passes null panels
            // and so covers the plain weights on any back end.
            if (rtIsa() != RtIsa::avx2)
                continue;
            checkProduct (s, 0, [&] (const Operands& o)
            {
                std::vector<float> panels (rtPanelFloats (s.N, s.K));
                rtPackPanels (o.W, s.N, s.K, panels.data());
                rtLinearParallel (pool, s.M, s.N, s.K, o.A, o.lda, o.W, o.bias, o.C, o.ldc, s.gelu, panels.data());
            });
        }
    }
}

namespace
{
/** C = alpha·A·Bᵀ or alpha·A·B in double precision, checked like the dense products. */
void checkAttention (bool transposed, int M, int N, int K, const std::function<void (const float*, int, const float*, int, float*, int)>& product)
{
    SCOPED_TRACE (std::string (transposed ? "A·Bt" : "A·B") + " M " + std::to_string (M) + " N " + std::to_string (N) + " K " + std::to_string (K));
    const float alpha = 0.37f;
    const int lda = K + 1, ldb = (transposed ? K : N) + 2, ldc = N + 3;
    // B holds N rows of K when transposed, and K rows of N otherwise.
    const int bRows = transposed ? N : K;
    GuardedFloats A (static_cast<std::size_t> (std::max (1, (M - 1) * lda + K)));
    // K 0 without transposition makes the size negative: N 8 gives -1 * 10 + 8 = -2. The maximum
    // is taken on the int, before the cast could turn that into a huge size.
    GuardedFloats B (static_cast<std::size_t> (std::max (1, (bRows - 1) * ldb + (transposed ? K : N))));
    fillRandom (A.data(), A.size(), 5u);
    fillRandom (B.data(), B.size(), 7u);
    std::vector<float> C (static_cast<std::size_t> ((M + 1) * ldc), guardValue);

    product (A.data(), lda, B.data(), ldb, C.data(), ldc);

    for (int i = 0; i <= M; ++i)
        for (int j = 0; j < ldc; ++j)
        {
            const float got = C[static_cast<std::size_t> (i * ldc + j)];
            if (i == M || j >= N)
            {
                ASSERT_EQ (got, guardValue);
                continue;
            }
            // Transposed, column j of the result uses row j of B, which is contiguous. Otherwise
            // it uses column j, whose terms lie ldb apart.
            const auto ref = transposed ? referenceDot (A.data() + i * lda, B.data() + j * ldb, K)
                                        : referenceDot (A.data() + i * lda, B.data() + j, K, ldb);
            ASSERT_NEAR (got, alpha * ref.value, singlePrecisionTolerance (alpha * ref.absoluteSum, K)) << i << "," << j;
        }
}
} // namespace

// The 0.37f in the lambdas must equal alpha in checkAttention, which scales the reference by it.
// With K 0 the sums are empty, yet the cells inside M by N are still compared with the reference
// and not with the guard.
TEST (RtAttnGemm, BothLayoutsMatchTheReference)
{
    for (bool transposed : { true, false })
        for (int M : { 1, 2, 3, 7 })
            for (int N : { 1, 3, 8, 16, 24, 64, 65, 100 })
                for (int K : { 0, 1, 9, 32 })
                {
                    checkAttention (transposed, M, N, K, [&] (const float* A, int lda, const float* B, int ldb, float* C, int ldc)
                                    { rtAttnGemm (transposed, M, N, K, A, lda, 0.37f, B, ldb, C, ldc); });
                    checkAttention (transposed, M, N, K, [&] (const float* A, int lda, const float* B, int ldb, float* C, int ldc)
                                    { rtAttnGemmPlatform (transposed, M, N, K, A, lda, 0.37f, B, ldb, C, ldc); });
                    // This kernel handles just the untransposed layout. A condition is used here
                    // instead of a skip, so the two calls above still run without AVX2.
                    if (! transposed && hasAvx2())
                        checkAttention (false, M, N, K, [&] (const float* A, int lda, const float* B, int ldb, float* C, int ldc)
                                        { rtGemmNNAvx2 (M, N, K, A, lda, B, 0.37f, ldb, C, ldc); });
                }
}

TEST (RtTimeCache, ScoresAndMixMatchTheReference)
{
    SKIP_WITHOUT (Avx2);
    for (int d : { 0, 1, 32 })
        for (int n : { 1, 31, 32, 33, 70 })
        {
            SCOPED_TRACE ("d " + std::to_string (d) + " n " + std::to_string (n));
            // Keys are stored by dimension, with the times side by side and each row rounded up to
            // a multiple of 32: n 33 gives a stride of 64.
            const int stride = ((n + 31) / 32) * 32;
            std::vector<float> q (static_cast<std::size_t> (std::max (d, 1))), keys (static_cast<std::size_t> (std::max (d, 1) * stride));
            fillRandom (q.data(), q.size(), 3u);
            fillRandom (keys.data(), keys.size(), 4u);
            // The output isn't rounded up like the keys, so with n 33 a kernel that stored whole
            // blocks of 32 would overwrite the guards.
            std::vector<float> out (static_cast<std::size_t> (n + 4), guardValue);
            rtCacheScoresAvx2 (q.data(), keys.data(), d, stride, n, out.data(), 0.5f);
            for (int t = 0; t < n; ++t)
            {
                const auto ref = referenceDot (q.data(), keys.data() + t, d, stride);
                ASSERT_NEAR (out[static_cast<std::size_t> (t)], 0.5 * ref.value, singlePrecisionTolerance (ref.absoluteSum, d));
            }
            for (int t = n; t < n + 4; ++t)
                ASSERT_EQ (out[static_cast<std::size_t> (t)], guardValue);
        }

    for (int n : { 0, 1, 5 })
    {
        // There are n + 1 weights: one for each cached row of 32 values and a last one for
        // current. With n 0 the result is just p[0] * current.
        std::vector<float> p (static_cast<std::size_t> (n + 1)), values (static_cast<std::size_t> (32 * std::max (n, 1))), current (32), out (32);
        fillRandom (p.data(), p.size(), 8u);
        fillRandom (values.data(), values.size(), 9u);
        fillRandom (current.data(), current.size(), 10u);
        rtCacheMixAvx2 (p.data(), n, values.data(), current.data(), out.data());
        for (int i = 0; i < 32; ++i)
        {
            double expected = static_cast<double> (p[static_cast<std::size_t> (n)]) * current[static_cast<std::size_t> (i)];
            for (int t = 0; t < n; ++t)
                expected += static_cast<double> (p[static_cast<std::size_t> (t)]) * values[static_cast<std::size_t> (32 * t + i)];
            ASSERT_NEAR (out[static_cast<std::size_t> (i)], expected, 1e-5);
        }
    }
}
