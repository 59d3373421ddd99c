#pragma once

#include "ggml.h"

#include <cstdint>

namespace rvb
{

/** Rotary position encoding of an attention's queries and keys. */
struct RotaryPositions
{
    /** I32 [sequence x batch], contiguous: each token's position (the sequence running fastest), none
        negative; null for no rotation. */
    ggml_tensor* positions = nullptr;
    float base = 10000.0f;
};

/** Multi-head attention with one sigmoid gate per head and token, as one CPU operation.

    For every sequence and head: softmax (scale q k^T) v, computed exactly (the scores of a block of
    queries against all keys, one maximum and one sum per row) with register-blocked kernels over keys
    and values packed once per head, then multiplied by sigmoid (gate + gateBias[head]) and written in
    the token layout the next product reads. The packed copies replace the permuted, padded copies a
    library attention would need, and the gate replaces three element-wise passes.

    q, k, v: F32 views [headDim, heads, sequence, batch] with contiguous rows of headDim (any other
    strides, e.g. columns of one product's result). gate: F32 view [heads, sequence, batch] (rows of
    heads contiguous); gateBias: F32 [heads]. The result is a new F32 tensor [headDim, heads, sequence,
    batch], contiguous. Runs on the CPU back end only; the graph's threads take (sequence, head)
    pairs as they come free. Each thread keeps its scratch memory (a few hundred KiB) for its lifetime.

    With rotary positions, each query and key is first rotated by its token's position, as ggml_rope_ext
    rotates them in its normal mode (neighbouring pairs of values, the angles of pair i position x
    base^(-2i / headDim), no scaling): the kernel rotates them as it reads them, in place of the library's
    pass over q and k. */
ggml_tensor* gatedAttention (ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v, ggml_tensor* gate,
                             ggml_tensor* gateBias, float scale, const RotaryPositions& rotary = {});

/** Whether gatedAttention takes heads of `headDim` values (multiples of 16 up to 128). */
bool gatedAttentionTakes (int64_t headDim);

} // namespace rvb
