#include "rvb/net/FusedOps.h"
#include "rvb/net/GatedAttention.h"
#include "rvb/net/PackedProduct.h"

#include "ggml-alloc.h"
#include "ggml-backend.h"
#include "ggml-cpp.h"
#include "ggml-cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using rvb::Activation;

/** Builds two results over the same random inputs, computes them on the CPU with two threads and
    gives back both as floats. */
class TwoGraphs
{
public:
    TwoGraphs() : context (ggml_init ({ 64 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true })) {}

    ggml_context* ctx() { return context.get(); }

    /** An I32 input of the positions of `batch` sequences of `length` tokens: some sequences count from
        0, others from further on and not one by one (positions are whatever the caller gives). */
    ggml_tensor* positions (int64_t length, int64_t batch)
    {
        auto* t = ggml_new_tensor_1d (ctx(), GGML_TYPE_I32, length * batch);
        ggml_set_input (t);
        std::vector<int32_t> values;
        for (int64_t b = 0; b < batch; ++b)
            for (int64_t p = 0; p < length; ++p)
                values.push_back (static_cast<int32_t> (b % 2 == 0 ? p : 37 * p + 5 * b));
        fixed.emplace_back (t, std::move (values));
        return t;
    }

    ggml_tensor* input (ggml_type type, int64_t ne0, int64_t ne1 = 1, int64_t ne2 = 1, int64_t ne3 = 1)
    {
        auto* t = ggml_new_tensor_4d (ctx(), type, ne0, ne1, ne2, ne3);
        ggml_set_input (t);
        inputs.push_back (t);
        return t;
    }

    std::pair<std::vector<float>, std::vector<float>> compute (ggml_tensor* fused, ggml_tensor* plain)
    {
        auto* graph = ggml_new_graph (ctx());
        for (auto* t : { fused, plain })
        {
            ggml_set_output (t);
            ggml_build_forward_expand (graph, t);
        }
        const ggml_backend_ptr backend (ggml_backend_cpu_init());
        ggml_backend_cpu_set_n_threads (backend.get(), 2);
        const ggml_gallocr_ptr allocator (ggml_gallocr_new (ggml_backend_get_default_buffer_type (backend.get())));
        EXPECT_TRUE (ggml_gallocr_alloc_graph (allocator.get(), graph));

        std::mt19937 random (17);
        std::normal_distribution<float> normal (0.0f, 1.5f);
        for (auto* t : inputs)
        {
            std::vector<float> values (static_cast<size_t> (ggml_nelements (t)));
            for (auto& v : values)
                v = normal (random);
            write (t, values);
        }
        for (const auto& [t, values] : fixed)
            ggml_backend_tensor_set (t, values.data(), 0, ggml_nbytes (t));
        EXPECT_EQ (ggml_backend_graph_compute (backend.get(), graph), GGML_STATUS_SUCCESS);
        return { read (fused), read (plain) };
    }

private:
    static void write (ggml_tensor* t, const std::vector<float>& values)
    {
        if (t->type == GGML_TYPE_F16)
        {
            std::vector<ggml_fp16_t> half (values.size());
            ggml_fp32_to_fp16_row (values.data(), half.data(), static_cast<int64_t> (values.size()));
            ggml_backend_tensor_set (t, half.data(), 0, ggml_nbytes (t));
        }
        else
            ggml_backend_tensor_set (t, values.data(), 0, ggml_nbytes (t));
    }

    static std::vector<float> read (const ggml_tensor* t)
    {
        std::vector<float> values (static_cast<size_t> (ggml_nelements (t)));
        if (t->type == GGML_TYPE_F16)
        {
            std::vector<ggml_fp16_t> half (values.size());
            ggml_backend_tensor_get (t, half.data(), 0, ggml_nbytes (t));
            ggml_fp16_to_fp32_row (half.data(), values.data(), static_cast<int64_t> (values.size()));
        }
        else
            ggml_backend_tensor_get (t, values.data(), 0, ggml_nbytes (t));
        return values;
    }

    ggml_context_ptr context;
    std::vector<ggml_tensor*> inputs;
    std::vector<std::pair<ggml_tensor*, std::vector<int32_t>>> fixed;
};

/** The largest difference relative to the largest magnitude of `expected`. */
double relativeDifference (const std::vector<float>& got, const std::vector<float>& expected)
{
    double largest = 0.0, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        largest = std::max (largest, static_cast<double> (std::abs (expected[i])));
        error = std::max (error, static_cast<double> (std::abs (got[i] - expected[i])));
    }
    return error / largest;
}

struct EpilogueCase
{
    const char* name;
    bool bias, residual;
    int act;  // ggml_mul_mat_ep's code: 0 none, 1 erf-GELU, 2 tanh
    ggml_type type;
    double tolerance;  // 0: the same bits as the separate operations
};

// Rows (m) and columns (n) that are no multiples of the tiled kernels' blocks, and more columns than
// threads, so that both threads get uneven shares.
const EpilogueCase epilogueCases[] = {
    { "bias", true, false, 0, GGML_TYPE_F32, 0.0 },
    { "residual", false, true, 0, GGML_TYPE_F32, 0.0 },
    { "bias and residual", true, true, 0, GGML_TYPE_F32, 0.0 },
    { "bias and GELU", true, false, 1, GGML_TYPE_F32, 1e-5 },
    { "bias, residual and tanh", true, true, 2, GGML_TYPE_F32, 1e-5 },
    { "GELU alone", false, false, 1, GGML_TYPE_F32, 1e-5 },
    { "bias and GELU, 16-bit", true, false, 1, GGML_TYPE_F16, 1e-3 },
    { "residual, 16-bit", false, true, 0, GGML_TYPE_F16, 1e-3 },
    { "16-bit alone", false, false, 0, GGML_TYPE_F16, 1e-3 },
};
} // namespace

TEST (FusedOps, ProductEpilogueMatchesTheSeparateOperations)
{
    const int64_t k = 48, m = 37, n = 29;
    for (const auto& c : epilogueCases)
    {
        SCOPED_TRACE (c.name);
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* a = graphs.input (GGML_TYPE_F32, k, m);
        auto* b = graphs.input (GGML_TYPE_F32, k, n);
        auto* bias = c.bias ? graphs.input (GGML_TYPE_F32, m) : nullptr;
        auto* residual = c.residual ? graphs.input (GGML_TYPE_F32, m, n) : nullptr;

        auto* fused = ggml_mul_mat_ep (ctx, a, b, bias, residual, c.act, c.type);
        auto* plain = ggml_mul_mat (ctx, a, b);
        if (bias != nullptr)
            plain = ggml_add (ctx, plain, bias);
        if (residual != nullptr)
            plain = ggml_add (ctx, residual, plain);
        if (c.act == 1)
            plain = ggml_gelu_erf (ctx, plain);
        if (c.act == 2)
            plain = ggml_tanh (ctx, plain);
        ASSERT_EQ (fused->type, c.type);
        ASSERT_TRUE (ggml_are_same_shape (fused, plain));

        const auto [got, expected] = graphs.compute (fused, plain);
        if (c.tolerance == 0.0)
            EXPECT_EQ (got, expected);
        else
            EXPECT_LT (relativeDifference (got, expected), c.tolerance);
    }
}

TEST (FusedOps, WordZeroIsThePlainProduct)
{
    TwoGraphs graphs;
    auto* ctx = graphs.ctx();
    auto* a = graphs.input (GGML_TYPE_F32, 32, 20, 3);
    auto* b = graphs.input (GGML_TYPE_F32, 32, 9, 3);
    auto* fused = ggml_mul_mat_ep (ctx, a, b, nullptr, nullptr, 0, GGML_TYPE_F32);
    EXPECT_EQ (fused->op, GGML_OP_MUL_MAT);
    EXPECT_EQ (fused->src[0], a);
    EXPECT_EQ (fused->src[1], b);
    const auto [got, expected] = graphs.compute (fused, ggml_mul_mat (ctx, a, b));
    EXPECT_EQ (got, expected);
}

TEST (FusedOps, PerBandBiasAndSigmoidBroadcastOverFramesAndWindows)
{
    // The mask estimator's shape: one matrix and one bias row per band, frames and windows beyond.
    const int64_t inputs = 16, outputs = 12, frames = 7, bands = 3, windows = 2;
    for (auto act : { Activation::sigmoid, Activation::tanh })
    {
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* weights = graphs.input (GGML_TYPE_F32, inputs, outputs, bands);
        auto* x = graphs.input (GGML_TYPE_F32, inputs, frames, bands, windows);
        auto* bias = graphs.input (GGML_TYPE_F32, outputs, 1, bands);
        auto* fused = rvb::productWith (ctx, weights, x, { bias, nullptr, act, GGML_TYPE_F32 });
        auto* sum = ggml_add (ctx, ggml_mul_mat (ctx, weights, x), bias);
        auto* plain = act == Activation::sigmoid ? ggml_sigmoid (ctx, sum) : ggml_tanh (ctx, sum);
        const auto [got, expected] = graphs.compute (fused, plain);
        EXPECT_LT (relativeDifference (got, expected), 1e-5);
    }
}

TEST (FusedOps, GatedValuesMatchTheSeparateOperations)
{
    TwoGraphs graphs;
    auto* ctx = graphs.ctx();
    auto* value = graphs.input (GGML_TYPE_F32, 20, 5, 3, 2);
    auto* gate = graphs.input (GGML_TYPE_F32, 20, 5, 3, 2);
    auto* valueBias = graphs.input (GGML_TYPE_F32, 20, 1, 3);
    auto* gateBias = graphs.input (GGML_TYPE_F32, 20, 1, 3);
    auto* fused = rvb::gatedValues (ctx, value, valueBias, gate, gateBias);
    auto* plain = ggml_mul (ctx, ggml_add (ctx, value, valueBias), ggml_sigmoid (ctx, ggml_add (ctx, gate, gateBias)));
    const auto [got, expected] = graphs.compute (fused, plain);
    EXPECT_LT (relativeDifference (got, expected), 1e-5);
}

namespace
{
struct CastCase
{
    const char* name;
    ggml_type from, to;
    int64_t factorNe0, factorNe1;  // the broadcast factor's shape over a [40, 6, 2]
    double tolerance;
};

const CastCase castCases[] = {
    { "one scalar per row, to 16-bit", GGML_TYPE_F32, GGML_TYPE_F16, 1, 6, 1e-3 },
    { "a whole row of factors, to 16-bit", GGML_TYPE_F32, GGML_TYPE_F16, 40, 1, 1e-3 },
    { "16-bit data to 32-bit", GGML_TYPE_F16, GGML_TYPE_F32, 1, 6, 1e-6 },
    { "a repeating factor, 16-bit to 16-bit", GGML_TYPE_F16, GGML_TYPE_F16, 8, 3, 1e-3 },
    { "32-bit to 32-bit is the plain multiply", GGML_TYPE_F32, GGML_TYPE_F32, 1, 6, 0.0 },
};
} // namespace

TEST (FusedOps, MultiplyWithAChosenResultType)
{
    for (const auto& c : castCases)
    {
        SCOPED_TRACE (c.name);
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* a = graphs.input (c.from, 40, 6, 2);
        auto* factor = graphs.input (GGML_TYPE_F32, c.factorNe0, c.factorNe1);
        auto* fused = ggml_mul_cast (ctx, a, factor, c.to);
        EXPECT_EQ (fused->type, c.to);
        EXPECT_EQ (fused->op == GGML_OP_MUL, c.from == c.to);
        auto* plain = ggml_mul (ctx, a->type == GGML_TYPE_F32 ? a : ggml_cast (ctx, a, GGML_TYPE_F32),
                                ggml_repeat (ctx, factor, ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 40, 6, 2)));
        const auto [got, expected] = graphs.compute (fused, plain);
        if (c.tolerance == 0.0)
            EXPECT_EQ (got, expected);
        else
            EXPECT_LT (relativeDifference (got, expected), c.tolerance);
    }
}

namespace
{
struct AttentionCase
{
    const char* name;
    int64_t headDim, heads, sequence, batch;
};

// Sequences shorter than a panel of keys, longer and no multiple of it, of one position, and longer than one
// block of queries; heads of the sizes the networks use, the smallest and largest taken (the widest are
// summed a slice at a time with 8-lane vectors) and a width the kernel leaves to the library.
const AttentionCase attentionCases[] = {
    { "short sequences", 64, 8, 13, 5 },
    { "a sequence beyond one panel", 64, 2, 70, 3 },
    { "wide heads over several blocks of queries", 128, 4, 300, 2 },
    { "one position", 16, 3, 1, 4 },
    { "narrow heads", 32, 2, 97, 1 },
    { "heads of six vectors", 96, 2, 41, 2 },
    { "heads the kernel leaves to the library", 24, 4, 30, 2 },
};

/** The library's attention followed by separate gates: what the network builds where gatedAttention does
    not take its heads. */
ggml_tensor* libraryGatedAttention (ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v,
                                    ggml_tensor* gateLogits, ggml_tensor* gateBias, float scale)
{
    auto byHead = [&] (ggml_tensor* t) { return ggml_permute (ctx, t, 0, 2, 1, 3); };
    auto* attended = ggml_flash_attn_ext (ctx, byHead (q), byHead (k), byHead (v), nullptr, scale, 0.0f, 0.0f);
    ggml_flash_attn_ext_set_prec (attended, GGML_PREC_F32);
    auto* gates = ggml_sigmoid (ctx, ggml_add (ctx, ggml_cont (ctx, gateLogits), gateBias));
    return ggml_mul (ctx, attended, ggml_reshape_4d (ctx, gates, 1, q->ne[1], q->ne[2], q->ne[3]));
}
} // namespace

TEST (GatedAttention, TakesHeadsOfMultiplesOf16UpTo128WithEitherVectorWidth)
{
    // The same on 8-lane (AVX2) and 16-lane (AVX-512) builds: heads wider than the registers hold are
    // summed in slices.
    const std::pair<int64_t, bool> cases[] = { { 16, true },  { 32, true },   { 48, true },  { 64, true },
                                               { 96, true },  { 112, true },  { 128, true }, { 0, false },
                                               { 8, false },  { 24, false },  { 144, false }, { 256, false } };
    for (const auto& [headDim, takes] : cases)
        EXPECT_EQ (rvb::gatedAttentionTakes (headDim), takes) << headDim << " values per head";
}

/** Both attentions of one case over the same columns (q, k, v and the gate logits of each token, as one
    product's result gives them), the network's kernel where the build takes the heads; with a rotary base,
    q and k rotated by their positions (the library's rope, or the kernel's own rotation). */
void compareAttention (const AttentionCase& c, float rotaryBase)
{
    TwoGraphs graphs;
    auto* ctx = graphs.ctx();
    const int64_t width = 3 * c.heads * c.headDim + c.heads, tokens = c.sequence * c.batch;
    auto* columns = graphs.input (GGML_TYPE_F32, width, tokens);
    auto* gateBias = graphs.input (GGML_TYPE_F32, c.heads);
    const size_t head = static_cast<size_t> (c.headDim) * sizeof (float), token = columns->nb[1];
    auto viewHeads = [&] (ggml_tensor* t, size_t rowBytes, size_t tokenBytes, size_t offset) {
        return ggml_view_4d (ctx, t, c.headDim, c.heads, c.sequence, c.batch, rowBytes, tokenBytes,
                             tokenBytes * static_cast<size_t> (c.sequence), offset);
    };
    auto view = [&] (int part) { return viewHeads (columns, head, token, static_cast<size_t> (part * c.heads) * head); };
    auto* gateLogits = ggml_view_3d (ctx, columns, c.heads, c.sequence, c.batch, token,
                                     token * static_cast<size_t> (c.sequence), 3 * static_cast<size_t> (c.heads) * head);
    const float scale = 1.0f / std::sqrt (static_cast<float> (c.headDim));

    ggml_tensor *libraryQ = view (0), *libraryK = view (1);
    rvb::RotaryPositions rotary;
    if (rotaryBase > 0.0f)
    {
        rotary = { graphs.positions (c.sequence, c.batch), rotaryBase };
        auto* qk = ggml_view_3d (ctx, columns, c.headDim, 2 * c.heads, tokens, head, token, 0);
        auto* rotated = ggml_rope_ext (ctx, qk, rotary.positions, nullptr,
                                       static_cast<int> (c.headDim), GGML_ROPE_TYPE_NORMAL, 0, rotaryBase, 1.0f, 0.0f,
                                       1.0f, 0.0f, 0.0f);
        libraryQ = viewHeads (rotated, rotated->nb[1], rotated->nb[2], 0);
        libraryK = viewHeads (rotated, rotated->nb[1], rotated->nb[2], static_cast<size_t> (c.heads) * rotated->nb[1]);
    }
    auto* plain = libraryGatedAttention (ctx, libraryQ, libraryK, view (2), gateLogits, gateBias, scale);
    // Whichever kernel the network would run for these heads on this build.
    auto* fused = rvb::gatedAttentionTakes (c.headDim)
        ? rvb::gatedAttention (ctx, view (0), view (1), view (2), gateLogits, gateBias, scale, rotary)
        : libraryGatedAttention (ctx, libraryQ, libraryK, view (2), gateLogits, gateBias, scale);
    ASSERT_TRUE (ggml_are_same_shape (fused, plain));

    const auto [got, expected] = graphs.compute (fused, plain);
    EXPECT_LT (relativeDifference (got, expected), 1e-5);
}

TEST (GatedAttention, MatchesTheLibraryAttentionWithSeparateGates)
{
    for (const auto& c : attentionCases)
    {
        SCOPED_TRACE (c.name);
        compareAttention (c, 0.0f);
    }
}

TEST (GatedAttention, RotatesQueriesAndKeysAsTheLibraryRopeDoes)
{
    // The network's base, and a small one whose angles wrap many times over a long sequence.
    for (const float base : { 10000.0f, 3.0f })
        for (const auto& c : attentionCases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", base " << base);
            compareAttention (c, base);
        }
}

namespace
{
struct ProductCase
{
    const char* name;
    int64_t k, m, n, aBatch, bBatch;
};

// Outputs that end inside a panel, fewer outputs than one panel, columns that end inside a kernel's block,
// sums longer than one step of the inner loop, a's batches broadcast over b's, and outputs over several
// blocks of panels (long sums) against few columns.
const ProductCase productCases[] = {
    { "a cut panel and a cut block of columns", 48, 37, 29, 1, 1 },
    { "less than a panel of outputs", 40, 8, 20, 3, 3 },
    { "long sums", 700, 64, 25, 1, 1 },
    { "batches of a broadcast over b's", 33, 70, 14, 2, 4 },
    { "one column", 256, 96, 1, 1, 1 },
    { "several blocks of outputs against few columns", 2100, 100, 7, 1, 1 },
};
} // namespace

TEST (PackedProduct, TakesWholePanelsOfOutputsWithEitherVectorWidth)
{
    // This file is built for the kernels' instruction set: a panel is two vectors of outputs.
#if defined(__AVX512F__)
    constexpr int64_t panel = 32;
#else
    constexpr int64_t panel = 16;
#endif
    struct Case { const char* name; ggml_type type; int64_t aK, m, bK; bool takes; };
    const Case cases[] = {
        { "one panel", GGML_TYPE_F32, 64, panel, 64, true },
        { "the network's widest", GGML_TYPE_F32, 256, 1552, 256, true },
        { "one output short of a panel", GGML_TYPE_F32, 64, panel - 1, 64, false },
        { "8 outputs", GGML_TYPE_F32, 1024, 8, 1024, false },
        { "half-precision weights", GGML_TYPE_F16, 64, 64, 64, false },
        { "different sums", GGML_TYPE_F32, 64, 64, 65, false },
    };
    const ggml_context_ptr context (ggml_init ({ 16 * ggml_tensor_overhead(), nullptr, true }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* a = ggml_new_tensor_2d (context.get(), c.type, c.aK, c.m);
        auto* b = ggml_new_tensor_2d (context.get(), GGML_TYPE_F32, c.bK, 30);
        EXPECT_EQ (rvb::packedProductTakes (a, b), c.takes);
        EXPECT_EQ (rvb::packedProductCan (a, b), c.type == GGML_TYPE_F32 && c.aK == c.bK);
    }
}

TEST (PackedProduct, MatchesTheLibraryProduct)
{
    for (const auto& c : productCases)
    {
        SCOPED_TRACE (c.name);
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* a = graphs.input (GGML_TYPE_F32, c.k, c.m, c.aBatch);
        // b's rows lie apart by more than their length, as in a view of a wider result.
        auto* wide = graphs.input (GGML_TYPE_F32, c.k + 5, c.n, c.bBatch);
        auto* b = ggml_view_3d (ctx, wide, c.k, c.n, c.bBatch, wide->nb[1], wide->nb[2], 0);
        // The kernel whether or not the network would choose it for this shape.
        ASSERT_TRUE (rvb::packedProductCan (a, b));
        auto* packed = rvb::packedProduct (ctx, a, b);
        auto* plain = ggml_mul_mat (ctx, a, b);
        ggml_mul_mat_set_prec (plain, GGML_PREC_F32);
        ASSERT_TRUE (ggml_are_same_shape (packed, plain));
        const auto [got, expected] = graphs.compute (packed, plain);
        EXPECT_LT (relativeDifference (got, expected), 1e-5);
    }
}

TEST (PackedProduct, EpilogueInTheProductMatchesTheSeparateOperations)
{
    struct Case
    {
        const char* name;
        int64_t k, m, n, bands;
        bool bias, bandBias, residual;
        Activation act;
    };
    // Sums over several steps of the inner loop (the epilogue must follow the last one only), outputs
    // ending inside a panel, one bias row per band broadcast over frames, and the residual of a batch.
    const Case cases[] = {
        { "bias and GELU over long sums", 700, 37, 29, 1, true, false, false, Activation::geluErf },
        { "residual alone", 64, 40, 13, 1, false, false, true, Activation::none },
        { "bias, residual and tanh in batches", 48, 70, 11, 3, true, false, true, Activation::tanh },
        { "one bias row per band and a sigmoid", 33, 24, 9, 4, true, true, false, Activation::sigmoid },
        { "activation alone", 300, 96, 7, 1, false, false, false, Activation::tanh },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* a = graphs.input (GGML_TYPE_F32, c.k, c.m, c.bandBias ? c.bands : 1);
        auto* b = graphs.input (GGML_TYPE_F32, c.k, c.n, c.bands);
        auto* bias = c.bias ? graphs.input (GGML_TYPE_F32, c.m, 1, c.bandBias ? c.bands : 1) : nullptr;
        auto* residual = c.residual ? graphs.input (GGML_TYPE_F32, c.m, c.n * c.bands) : nullptr;
        const rvb::Epilogue epilogue { bias, residual, c.act, GGML_TYPE_F32 };

        auto* fused = rvb::packedProduct (ctx, a, b, epilogue);
        // The same kernel's sums, with the epilogue as a pass of its own after them.
        auto* plain = rvb::withEpilogue (ctx, rvb::packedProduct (ctx, a, b), epilogue);
        ASSERT_TRUE (ggml_are_same_shape (fused, plain));
        const auto [got, expected] = graphs.compute (fused, plain);
        EXPECT_LT (relativeDifference (got, expected), 1e-6);
    }
}

TEST (PackedProduct, NormOfColumnsMatchesTheLibraryNormBeforeTheProduct)
{
    struct Case
    {
        const char* name;
        int64_t k, m, n, batch;
        bool bias, residual, permutedResidual;
        Activation act;
    };
    // Inner sizes over several steps of the kernel's inner loop (the factor scales the total, not each
    // step) and of no whole vector, outputs ending inside a panel, columns that leave short tiles, and a
    // residual whose rows lie in another order (the tokens of the other attention, read without a copy).
    const Case cases[] = {
        { "the network's attention input", 512, 1544, 45, 1, false, false, false, Activation::none },
        { "long sums with bias and GELU", 700, 37, 29, 1, true, false, false, Activation::geluErf },
        { "ragged inner size with a residual", 37, 40, 13, 2, false, true, false, Activation::none },
        { "residual in a permuted view", 48, 33, 7, 3, false, true, true, Activation::none },
        { "one column", 64, 16, 1, 1, true, true, false, Activation::tanh },
    };
    constexpr float epsilon = 1e-6f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoGraphs graphs;
        auto* ctx = graphs.ctx();
        auto* a = graphs.input (GGML_TYPE_F32, c.k, c.m);
        // b's rows lie apart by more than their length, as in a view of a wider result.
        auto* wide = graphs.input (GGML_TYPE_F32, c.k + 3, c.n, c.batch);
        auto* b = ggml_view_3d (ctx, wide, c.k, c.n, c.batch, wide->nb[1], wide->nb[2], 0);
        auto* weight = graphs.input (GGML_TYPE_F32, c.k);
        auto* bias = c.bias ? graphs.input (GGML_TYPE_F32, c.m) : nullptr;
        ggml_tensor* residual = nullptr;
        if (c.permutedResidual)
            residual = ggml_permute (ctx, graphs.input (GGML_TYPE_F32, c.m, c.batch, c.n), 0, 2, 1, 3);
        else if (c.residual)
            residual = graphs.input (GGML_TYPE_F32, c.m, c.n * c.batch);
        const rvb::Epilogue epilogue { bias, residual, c.act, GGML_TYPE_F32 };

        auto* fused = rvb::packedProduct (ctx, a, b, epilogue, { weight, epsilon });
        auto* normed = ggml_mul (ctx, ggml_rms_norm (ctx, ggml_cont (ctx, b), epsilon), weight);
        auto* plain = rvb::productWith (ctx, a, normed,
                                        { bias, residual != nullptr ? ggml_cont (ctx, residual) : nullptr, c.act,
                                          GGML_TYPE_F32 });
        ASSERT_TRUE (ggml_are_same_shape (fused, plain));
        const auto [got, expected] = graphs.compute (fused, plain);
        EXPECT_LT (relativeDifference (got, expected), 2e-6);
    }
}
