#pragma once

#include "rvb/net/FusedOps.h"

#include "ggml.h"

namespace rvb
{

/** The matrix product ggml_mul_mat (a, b) as a CPU operation of our own, for the network's shapes: few
    outputs (a's rows, the weights) against very many columns of b (the tokens).

    Threads take pieces of b's columns as they come free; for each batch of a a thread packs a into
    panels of outputs (kept in its own scratch memory for its lifetime), and a register-blocked
    kernel multiplies a dozen columns of b by one panel at a time, the panel in the core's second-level
    cache and the columns in its first. Sums run in a different order than ggml's, so results differ
    from it by rounding only.

    a: F32 [k, m, ne2, ne3], b: F32 [k, n, ne12, ne13] with ne12 and ne13 multiples of ne2 and ne3 (a's
    batches broadcast as in ggml_mul_mat); rows of both contiguous, any other strides. The result is a
    new F32 tensor [m, n, ne12, ne13]. Runs on the CPU back end only. */
ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);

/** packedProduct followed by `epilogue` (bias, residual and activation as withEpilogue takes them; a
    32-bit result), applied to each block of the result as soon as its sums are complete, while the
    block is still in the first-level cache: no second pass over the result. Unlike there, the residual
    needs contiguous rows only: its rows are read in order, whatever its other strides (a permuted view,
    say). */
ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue);

/** What the columns of b go through before the product: each column x becomes x / sqrt (mean (x^2) +
    epsilon) times `weight` [k] element by element, as ggml_mul (ggml_rms_norm (b, epsilon), weight) makes
    it. The weight is folded into the packed panels of a and the column's factor scales its finished sums,
    so the normalised columns are never written. */
struct ColumnNorm
{
    ggml_tensor* weight = nullptr;  // F32 [k], contiguous
    float epsilon = 0.0f;
};

/** packedProduct with `epilogue` of the columns of b normalised as `norm` says. */
ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue,
                            const ColumnNorm& norm);

/** Whether packedProduct can compute a and b at all (the types, strides and batches above). */
bool packedProductCan (const ggml_tensor* a, const ggml_tensor* b);

/** Whether the network takes packedProduct for a and b (otherwise ggml_mul_mat is the product to use): it
    can, and for shapes like theirs it measured faster than ggml's kernel with this build's vector width
    (bench_net lists both rates shape by shape). */
bool packedProductTakes (const ggml_tensor* a, const ggml_tensor* b);

} // namespace rvb
