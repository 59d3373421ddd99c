#pragma once

#include "rvb/net/RowKernels.h"

#include "ggml.h"

/** Graph operations that do several steps of a transformer layer in one pass over memory.

    The tensor library built here runs on the CPU, where these operations are built from its public
    interfaces: the product stays the library's own matrix product (its tiled kernels), and everything
    after it (bias, residual, activation, type) is one custom operation that every thread of the graph
    shares, row by row, in vectorised loops. The custom operations run only on the CPU back end.

    Broadcasting follows the library's repeat rule: a row of a broadcast operand is picked by each
    index modulo its own count in that dimension. */

/** The product of `a` [k, m, ...] and `b` [k, n, ...] (as ggml_mul_mat) followed by its epilogue: + bias
    (an F32 vector of m values) when given, + res (F32, the product's element count and ne0) when given,
    then activation `act` (0 none, 1 erf-GELU, 2 tanh), stored as `type` (F32 or F16). Sums are taken in
    that order, so that bias and residual give the same values as separate additions.

    With neither bias nor residual, no activation and an F32 result (an epilogue word of 0) it is
    exactly ggml_mul_mat. The preconditions are the library's assertions (they stop the program). */
ggml_tensor* ggml_mul_mat_ep (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* bias, ggml_tensor* res,
                              int act, ggml_type type);

/** a x b, element by element, b broadcast over a, stored as `type` (F32 or F16); a is F32 or F16, b is
    F32. With `type` equal to a's type it is exactly ggml_mul. */
ggml_tensor* ggml_mul_cast (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_type type);

namespace rvb
{

/** What follows a product; see ggml_mul_mat_ep. Unlike there, the bias may hold several rows (one per
    band, say), broadcast over the product, and the activation may be a sigmoid. */
struct Epilogue
{
    ggml_tensor* bias = nullptr;
    ggml_tensor* residual = nullptr;
    Activation act = Activation::none;
    ggml_type type = GGML_TYPE_F32;
};

/** The product of `a` and `b` with `epilogue`; a plain ggml_mul_mat when the epilogue does nothing. */
ggml_tensor* productWith (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue);

/** `epilogue` applied to an F32 product [m, ...] made by any kernel; the product itself when the epilogue
    does nothing. */
ggml_tensor* withEpilogue (ggml_context* ctx, ggml_tensor* product, const Epilogue& epilogue);

/** (value + valueBias) x sigmoid (gate + gateBias), in one pass; value and gate have one shape, the
    biases broadcast over it. F32 throughout. */
ggml_tensor* gatedValues (ggml_context* ctx, ggml_tensor* value, ggml_tensor* valueBias, ggml_tensor* gate,
                          ggml_tensor* gateBias);

/** `x` [ne0, ne1, ne2, ne3] (F32, rows contiguous, any other strides) copied into a new contiguous
    tensor [ne0, rows, ne2, ne3], rows >= ne1, whose extra rows are zero. Row by row, on every thread. */
ggml_tensor* paddedRows (ggml_context* ctx, ggml_tensor* x, int64_t rows);

} // namespace rvb
