#include "rvb/net/BsrImpl.h"

#include "rvb/net/FusedOps.h"
#include "rvb/net/GatedAttention.h"
#include "rvb/net/PackedProduct.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rvb
{
namespace
{
    constexpr float normEpsilon = 1e-24f;
    constexpr int qkvRows = 1536;
    constexpr int hiddenUnits = 1024;
    // ggml's CPU attention takes its tiled kernel (a product per 64 x 64 tile) only for at least 64
    // queries per head; shorter sequences run one query at a time, several times slower.
    constexpr int64_t tiledAttentionQueries = 64;

    ggml_tensor* lastTensor (ggml_context* ctx)
    {
        ggml_tensor* last = nullptr;
        for (auto* t = ggml_get_first_tensor (ctx); t != nullptr; t = ggml_get_next_tensor (ctx, t))
            last = t;
        return last;
    }

    /** Puts the block's word before the name of every tensor made after `before`. */
    void nameBlock (ggml_context* ctx, ggml_tensor* before, const char* word)
    {
        auto* t = before != nullptr ? ggml_get_next_tensor (ctx, before) : ggml_get_first_tensor (ctx);
        for (; t != nullptr; t = ggml_get_next_tensor (ctx, t))
        {
            const std::string name = ggml_get_name (t);
            ggml_format_name (t, "%s:%s", word, name.c_str());
        }
    }

    /** [dim, a, b, windows] as a view [dim, b, a, windows] of the same memory. */
    ggml_tensor* swappedView (ggml_context* ctx, ggml_tensor* x, int64_t dim, int64_t a, int64_t b, int64_t windows)
    {
        return ggml_permute (ctx, ggml_reshape_4d (ctx, x, dim, a, b, windows), 0, 2, 1, 3);
    }

    /** [dim, a, b, windows] to [dim, b, a, windows], as [dim, N]. */
    ggml_tensor* swapLayout (ggml_context* ctx, ggml_tensor* x, int64_t dim, int64_t a, int64_t b, int64_t windows)
    {
        return ggml_reshape_2d (ctx, ggml_cont (ctx, swappedView (ctx, x, dim, a, b, windows)), dim, a * b * windows);
    }
} // namespace

ggml_tensor* Bsr::Impl::product (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x) const
{
    if (ownProducts && packedProductTakes (weights, x))
        return packedProduct (ctx, weights, x);
    auto* result = ggml_mul_mat (ctx, weights, x);
    ggml_mul_mat_set_prec (result, GGML_PREC_F32);
    return result;
}

ggml_tensor* Bsr::Impl::product (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x, const Epilogue& epilogue) const
{
    if (ownProducts && packedProductTakes (weights, x) && epilogue.type == GGML_TYPE_F32)
        return packedProduct (ctx, weights, x, epilogue);
    return withEpilogue (ctx, product (ctx, weights, x), epilogue);
}

ggml_tensor* Bsr::Impl::normedProduct (ggml_context* ctx, ggml_tensor* weights, ggml_tensor* x, ggml_tensor* normWeight,
                                       const Epilogue& epilogue) const
{
    if (ownProducts && packedProductTakes (weights, x) && epilogue.type == GGML_TYPE_F32)
        return packedProduct (ctx, weights, x, epilogue, { normWeight, normEpsilon });
    if (! ggml_is_contiguous (x))
        x = ggml_cont (ctx, x);
    auto* normed = ggml_mul (ctx, ggml_rms_norm (ctx, x, normEpsilon), normWeight);
    return product (ctx, weights, half ? ggml_cast (ctx, normed, GGML_TYPE_F16) : normed, epilogue);
}

void Bsr::Impl::makeInputs()
{
    const int groups = static_cast<int> (bandGroups.size());
    const int64_t tokens = static_cast<int64_t> (frames) * bandCount * windowsPerRun;
    auto* ctx = device->makeInputContext (std::max (128, groups + 2 + (conditioned ? 4 * depth : 0)));

    const auto inputType = half ? GGML_TYPE_F16 : GGML_TYPE_F32;
    bandInputs.clear();
    for (int g = 0; g < groups; ++g)
    {
        const auto& group = bandGroups[static_cast<size_t> (g)];
        auto* input = ggml_new_tensor_4d (ctx, inputType, group.paddedWidth, frames, group.count, windowsPerRun);
        ggml_format_name (input, "bandInput.%d", g);
        ggml_set_input (input);
        bandInputs.push_back (input);
    }
    timePositions = ggml_new_tensor_1d (ctx, GGML_TYPE_I32, tokens);
    ggml_set_name (timePositions, "timePositions");
    ggml_set_input (timePositions);
    freqPositions = ggml_new_tensor_1d (ctx, GGML_TYPE_I32, tokens);
    ggml_set_name (freqPositions, "freqPositions");
    ggml_set_input (freqPositions);
    scaleInputs.clear();
    shiftInputs.clear();
    if (conditioned)
        for (int c = 0; c < 2 * depth; ++c)
        {
            scaleInputs.push_back (ggml_new_tensor_1d (ctx, GGML_TYPE_F32, dim));
            ggml_format_name (scaleInputs.back(), "scale.%d", c);
            ggml_set_input (scaleInputs.back());
            shiftInputs.push_back (ggml_new_tensor_1d (ctx, GGML_TYPE_F32, dim));
            ggml_format_name (shiftInputs.back(), "shift.%d", c);
            ggml_set_input (shiftInputs.back());
        }

    if (! device->allocateInputs())
        fail ("input buffer allocation failed");
    device->clearInputs();

    std::vector<int32_t> positions (static_cast<size_t> (tokens));
    for (int64_t i = 0; i < tokens; ++i)
        positions[static_cast<size_t> (i)] = static_cast<int32_t> (i % frames);
    device->write (timePositions, positions.data(), positions.size() * sizeof (int32_t));
    for (int64_t i = 0; i < tokens; ++i)
        positions[static_cast<size_t> (i)] = static_cast<int32_t> (i % bandCount);
    device->write (freqPositions, positions.data(), positions.size() * sizeof (int32_t));

    hostInputs.assign (static_cast<size_t> (groups), {});
    for (int g = 0; g < groups; ++g)
    {
        const auto count = static_cast<size_t> (ggml_nelements (bandInputs[static_cast<size_t> (g)]));
        if (half)
            hostInputs[static_cast<size_t> (g)].f16.assign (count, ggml_fp32_to_fp16 (0.0f));
        else
            hostInputs[static_cast<size_t> (g)].f32.assign (count, 0.0f);
    }
}

ggml_tensor* Bsr::Impl::attentionLayer (ggml_context* ctx, ggml_tensor* x, const BlockWeights& w, int64_t sequence,
                                        int64_t batch, ggml_tensor* positions)
{
    const int64_t tokens = sequence * batch;
    auto toHalf = [&] (ggml_tensor* t) { return half ? ggml_cast (ctx, t, GGML_TYPE_F16) : t; };

    auto* p = normedProduct (ctx, w.qkvg, x, w.attnNorm, {}); // [1536 + heads, tokens]

    // [headDim, heads, sequence, batch] views of q, k and v
    auto viewHeads = [&] (ggml_tensor* t, size_t rowBytes, size_t tokenBytes, size_t offset) {
        return ggml_view_4d (ctx, t, headDim, heads, sequence, batch, rowBytes, tokenBytes, tokenBytes * sequence,
                             offset);
    };
    const size_t headBytes = static_cast<size_t> (headDim) * sizeof (float);
    auto* v = viewHeads (p, headBytes, p->nb[1], 1024 * sizeof (float));
    const float scale = 1.0f / std::sqrt (static_cast<float> (headDim));
    const size_t gateOffset = qkvRows * sizeof (float);
    constexpr float rotaryBase = 10000.0f;

    ggml_tensor* gated = nullptr; // [headDim, heads, sequence, batch], each head's output times its gate
    if (ownAttention)
    {
        // The kernel rotates q and k by their positions as it reads them from the product.
        auto* q = viewHeads (p, headBytes, p->nb[1], 0);
        auto* k = viewHeads (p, headBytes, p->nb[1], static_cast<size_t> (heads) * headBytes);
        auto* gateLogits = ggml_view_3d (ctx, p, heads, sequence, batch, p->nb[1], p->nb[1] * sequence, gateOffset);
        gated = gatedAttention (ctx, q, k, v, gateLogits, w.gateBias, scale, { positions, rotaryBase });
    }
    else
    {
        // q and k together as 2 x heads vectors of headDim per token, rotated by each token's position.
        auto* qk = ggml_view_3d (ctx, p, headDim, 2 * heads, tokens, headDim * sizeof (float), p->nb[1], 0);
        auto* rotated = ggml_rope_ext (ctx, qk, positions, nullptr, headDim, GGML_ROPE_TYPE_NORMAL, 0, rotaryBase,
                                       1.0f, 0.0f, 1.0f, 0.0f, 0.0f); // [headDim, 2 heads, tokens]
        // [headDim, sequence, heads, batch], as the library's attention takes them
        auto* q = ggml_permute (ctx, viewHeads (rotated, rotated->nb[1], rotated->nb[2], 0), 0, 2, 1, 3);
        auto* k = ggml_permute (ctx, viewHeads (rotated, rotated->nb[1], rotated->nb[2], heads * rotated->nb[1]), 0,
                                2, 1, 3);
        v = ggml_permute (ctx, v, 0, 2, 1, 3);
        ggml_tensor* attended = nullptr;
        if (explicitAttention)
        {
            auto* scores = product (ctx, ggml_cast (ctx, k, GGML_TYPE_F16), ggml_cast (ctx, q, GGML_TYPE_F16));
            auto* weights = ggml_soft_max_ext (ctx, scores, nullptr, scale, 0.0f); // [keys, queries, heads, batch]
            auto* valuesByKey = ggml_cont (ctx, ggml_transpose (ctx, ggml_cast (ctx, v, GGML_TYPE_F16)));
            auto* summed = product (ctx, valuesByKey, weights); // [headDim, queries, heads, batch]
            attended = ggml_cont (ctx, ggml_permute (ctx, summed, 0, 2, 1, 3));
        }
        else
        {
            if ((isMetal && half) || kvHalf)
            {
                k = ggml_cast (ctx, k, GGML_TYPE_F16);
                v = ggml_cast (ctx, v, GGML_TYPE_F16);
            }
            // Short sequences get zero queries up to the tiled kernel's minimum; their answers are dropped.
            const bool padQueries = fused && sequence < tiledAttentionQueries;
            if (padQueries)
                q = paddedRows (ctx, q, tiledAttentionQueries);
            attended = ggml_flash_attn_ext (ctx, q, k, v, nullptr, scale, 0.0f, 0.0f);
            ggml_flash_attn_ext_set_prec (attended, GGML_PREC_F32);
            if (padQueries)
                attended = ggml_view_4d (ctx, attended, headDim, heads, sequence, batch, attended->nb[1],
                                         attended->nb[2], attended->nb[3], 0);
        }
        // One gate per head and token scales that head's output.
        auto* gateLogits = ggml_view_2d (ctx, p, heads, tokens, p->nb[1], gateOffset);
        auto* gates = ggml_sigmoid (ctx, ggml_add (ctx, gateLogits, w.gateBias)); // [heads, tokens]
        gated = ggml_mul (ctx, attended, ggml_reshape_4d (ctx, gates, 1, heads, sequence, batch));
    }
    gated = ggml_reshape_2d (ctx, toHalf (gated), headDim * heads, tokens);

    if (! fused)
    {
        auto* x1 = ggml_add (ctx, x, product (ctx, w.outProj, gated));
        auto* b = toHalf (ggml_mul (ctx, ggml_rms_norm (ctx, x1, normEpsilon), w.ffNorm));
        auto* f = toHalf (ggml_gelu_erf (ctx, ggml_add (ctx, product (ctx, w.ff1, b), w.ff1Bias)));
        return ggml_add (ctx, x1, ggml_add (ctx, product (ctx, w.ff2, f), w.ff2Bias));
    }
    constexpr int geluErf = 1;
    // As ggml_mul_mat_ep (ctx, a, b, bias, residual, act, type), with this network's choice of product.
    auto productEp = [&] (ggml_tensor* a, ggml_tensor* b, ggml_tensor* bias, ggml_tensor* residual, int act,
                          ggml_type type) {
        GGML_ASSERT (act >= 0 && act <= 2);
        return product (ctx, a, b, { bias, residual, static_cast<Activation> (act), type });
    };
    // Our own product reads a residual of tokens in a permuted view (see buildGraph) as it is.
    auto* residual = ggml_is_contiguous (x) || (ownProducts && packedProductTakes (w.outProj, gated)) ? x
                                                                                                     : ggml_cont (ctx, x);
    auto* x1 = productEp (w.outProj, gated, nullptr, residual, 0, GGML_TYPE_F32);
    auto* f = normedProduct (ctx, w.ff1, x1, w.ffNorm,
                             { w.ff1Bias, nullptr, static_cast<Activation> (geluErf), half ? GGML_TYPE_F16 : GGML_TYPE_F32 });
    return productEp (w.ff2, f, w.ff2Bias, x1, 0, GGML_TYPE_F32);
}

void Bsr::Impl::buildGraph()
{
    const int groups = static_cast<int> (bandGroups.size());
    // Enough room for any depth; the usual networks fit well within the first figure.
    graphSize = std::max (16384, 160 * (2 * depth + 1) + outputCount * (16 + 16 * groups) + 16 * groups);
    auto* ctx = device->makeGraphContext (graphSize, static_cast<size_t> (graphSize));
    graph = ggml_new_graph_custom (ctx, static_cast<size_t> (graphSize), false);
    const int64_t windows = windowsPerRun;
    const int64_t tokens = static_cast<int64_t> (frames) * bandCount * windows;

    // Band split: every band projected to dim features per frame, the groups joined along the bands.
    ggml_tensor* x = nullptr;
    for (int g = 0; g < groups; ++g)
    {
        const auto index = static_cast<size_t> (g);
        auto* y = fused ? product (ctx, bandWeights[index], bandInputs[index], { bandBiases[index] })
                        : ggml_add (ctx, product (ctx, bandWeights[index], bandInputs[index]), bandBiases[index]);
        x = x == nullptr ? y : ggml_concat (ctx, x, y, 2); // [dim, frames, bands so far, windows]
    }
    x = ggml_reshape_2d (ctx, x, dim, tokens);

    auto modulate = [&] (ggml_tensor* t, int block) {
        if (! conditioned)
            return t;
        const auto index = static_cast<size_t> (block);
        return ggml_add (ctx, ggml_mul (ctx, t, scaleInputs[index]), shiftInputs[index]);
    };

    // Our own products read the tokens of the other order through a permuted view, whatever its strides:
    // the layers need no copy between them.
    auto swapped = [&] (ggml_tensor* t, int64_t a, int64_t b) {
        return ownProducts ? swappedView (ctx, t, dim, a, b, windows) : swapLayout (ctx, t, dim, a, b, windows);
    };
    for (int layer = 0; layer < depth; ++layer)
    {
        x = modulate (x, 2 * layer);
        if (layer > 0)
            x = swapped (x, bandCount, frames);
        auto* before = lastTensor (ctx);
        x = attentionLayer (ctx, x, blocks[static_cast<size_t> (2 * layer)], frames, bandCount * windows, timePositions);
        nameBlock (ctx, before, "time");

        x = swapped (modulate (x, 2 * layer + 1), frames, bandCount);
        before = lastTensor (ctx);
        x = attentionLayer (ctx, x, blocks[static_cast<size_t> (2 * layer + 1)], bandCount, frames * windows,
                            freqPositions);
        nameBlock (ctx, before, "freq");
    }

    // Our own products take the last norm and the tokens' band-major order as they read them; any other
    // product gets the normed tokens as a tensor of their own, made once for all masks.
    auto* bandMajor = swappedView (ctx, x, dim, bandCount, frames, windows); // [dim, frames, bandCount, windows]
    ggml_tensor* features = nullptr;
    auto hiddenOf = [&] (const MaskEstimator& mask) {
        if (fused && ownProducts && packedProductTakes (mask.hidden, bandMajor))
            return normedProduct (ctx, mask.hidden, bandMajor, finalNorm, { mask.hiddenBias, nullptr, Activation::tanh });
        if (features == nullptr)
        {
            features = ggml_mul (ctx, ggml_rms_norm (ctx, x, normEpsilon), finalNorm);
            features = ggml_reshape_4d (ctx, swapLayout (ctx, features, dim, bandCount, frames, windows), dim, frames,
                                        bandCount, windows);
            if (half)
                features = ggml_cast (ctx, features, GGML_TYPE_F16);
        }
        return fused ? product (ctx, mask.hidden, features, { mask.hiddenBias, nullptr, Activation::tanh })
                     : ggml_tanh (ctx, ggml_add (ctx, product (ctx, mask.hidden, features), mask.hiddenBias));
    };

    outputs.assign (static_cast<size_t> (outputCount), {});
    for (int m = 0; m < outputCount; ++m)
    {
        const auto& mask = masks[static_cast<size_t> (m)];
        auto* h = hiddenOf (mask);
        if (half)
            h = ggml_cast (ctx, h, GGML_TYPE_F16); // [1024, frames, bandCount, windows]
        for (int g = 0; g < groups; ++g)
        {
            const auto index = static_cast<size_t> (g);
            const auto& group = bandGroups[index];
            auto* v = ggml_view_4d (ctx, h, hiddenUnits, frames, group.count, windows, h->nb[1], h->nb[2], h->nb[3],
                                    static_cast<size_t> (group.first) * h->nb[2]);
            ggml_tensor* out = nullptr; // [width, frames, count, windows]
            if (fused)
                out = gatedValues (ctx, product (ctx, mask.valueWeight[index], v), mask.valueBias[index],
                                   product (ctx, mask.gateWeight[index], v), mask.gateBias[index]);
            else
            {
                auto* value = ggml_add (ctx, product (ctx, mask.valueWeight[index], v), mask.valueBias[index]);
                auto* gate = ggml_sigmoid (ctx, ggml_add (ctx, product (ctx, mask.gateWeight[index], v), mask.gateBias[index]));
                out = ggml_mul (ctx, value, gate);
            }
            ggml_format_name (out, "out.%d.%d", m, g);
            ggml_set_output (out);
            outputs[static_cast<size_t> (m)].push_back (out);
            ggml_build_forward_expand (graph, out);
        }
    }
}

} // namespace rvb
