/*
 * Builds custom ggml nodes that merge the steps after a matrix product, and a few similar row
 * operations, into one pass over memory. The builder functions run while the graph is made: they
 * assert the operands' types and shapes, list them as sources and, for an epilogue, pack the
 * options into an integer passed as user data. The run functions execute later, on each thread of
 * the graph, and take separate ranges of rows, so they write without locks. A builder and its run
 * function must agree on the order of the sources, since nothing else tells the operands apart.
 */
#include "rvb/net/FusedOps.h"

#include "ggml-cpu.h"

#include <algorithm>
#include <cstdint>

namespace
{
using rvb::Activation;

// The epilogue word: bit 0 bias, bit 1 residual, bits 2 and 3 the activation, bit 4 a 16-bit result.
constexpr int biasBit = 1;
constexpr int residualBit = 2;
constexpr int activationShift = 2;
constexpr int halfBit = 16;

// Rows longer than this are done in pieces, so that conversions need only a small buffer on the stack.
constexpr int64_t piece = 512;

// These codes are also the indices of the table in activationOf and the `act` argument of
// ggml_mul_mat_ep, so the three must change together.
int activationCode (Activation act)
{
    switch (act)
    {
        case Activation::none:    return 0;
        case Activation::geluErf: return 1;
        case Activation::tanh:    return 2;
        case Activation::sigmoid: return 3;
    }
    return 0;
}

Activation activationOf (int code)
{
    const Activation byCode[] = { Activation::none, Activation::geluErf, Activation::tanh, Activation::sigmoid };
    // The mask drops the 16-bit flag, which still sits above the activation after the shift: word
    // 29 shifted by 2 is 7, and 7 & 3 is 3, the sigmoid.
    return byCode[code & 3];
}

// A bias, a sigmoid and an F16 result give 1 + 3 * 4 + 16 = 29. The word is 0 exactly when there
// is nothing to do, which withEpilogue relies on.
int wordOf (const rvb::Epilogue& e)
{
    return (e.bias != nullptr ? biasBit : 0) + (e.residual != nullptr ? residualBit : 0)
         + (activationCode (e.act) << activationShift) + (e.type == GGML_TYPE_F16 ? halfBit : 0);
}

// The pointer is just a carrier for the number and must not be dereferenced. This way no options
// object has to stay alive until the graph runs.
void* asUserData (int word)
{
    return reinterpret_cast<void*> (static_cast<intptr_t> (word));
}

int wordFrom (void* userData)
{
    return static_cast<int> (reinterpret_cast<intptr_t> (userData));
}

int64_t rowCount (const ggml_tensor* t)
{
    return t->ne[1] * t->ne[2] * t->ne[3];
}

/** Row `r` of `shape` as indices (i1, i2, i3). */
struct RowAt
{
    // The first index runs fastest. With ne[1] = 3 and ne[2] = 2, row 7 becomes i1 = 1, i2 = 0, i3
    // = 1, since 1 * 6 + 0 * 3 + 1 = 7.
    RowAt (const ggml_tensor* shape, int64_t r)
        : i1 (r % shape->ne[1]), i2 ((r / shape->ne[1]) % shape->ne[2]), i3 (r / (shape->ne[1] * shape->ne[2]))
    {
    }
    int64_t i1, i2, i3;
};

/** The row of `t` that row `at` of a larger tensor reads, by the repeat rule. */
template <typename T>
T* rowOf (const ggml_tensor* t, RowAt at)
{
    // A dimension of size 1 gives index 0 for each row, which repeats it. Steps are the tensor's
    // own byte strides, so rows need not be adjacent in memory.
    auto* bytes = static_cast<char*> (t->data) + (at.i1 % t->ne[1]) * t->nb[1] + (at.i2 % t->ne[2]) * t->nb[2]
                + (at.i3 % t->ne[3]) * t->nb[3];
    return reinterpret_cast<T*> (bytes);
}

/** This thread's share [first, last) of `rows` rows. */
struct Share
{
    // One thread's end is the next one's start by the same formula, so rows are neither missed nor
    // done twice. Ten rows on 4 threads split into 0-2, 2-5, 5-7 and 7-10; with fewer rows than
    // threads some shares are empty.
    Share (int64_t rows, int ith, int nth) : first (rows * ith / nth), last (rows * (ith + 1) / nth) {}
    int64_t first, last;
};

void runEpilogue (ggml_tensor* dst, int ith, int nth, void* userData)
{
    const int word = wordFrom (userData);
    // The product is source 0 in both forms that withEpilogue builds: the in-place call puts it
    // there itself, the other lists it first.
    const ggml_tensor* product = dst->src[0];
    // Optional sources are packed without gaps, so a residual without a bias is source 1, not 2.
    int next = 1;
    const ggml_tensor* bias = (word & biasBit) != 0 ? dst->src[next++] : nullptr;
    const ggml_tensor* residual = (word & residualBit) != 0 ? dst->src[next++] : nullptr;
    const auto act = activationOf (word >> activationShift);
    const int64_t n = product->ne[0];

    const Share share (rowCount (product), ith, nth);
    for (int64_t r = share.first; r < share.last; ++r)
    {
        const RowAt at (product, r);
        const auto* p = rowOf<const float> (product, at);
        const auto* b = bias != nullptr ? rowOf<const float> (bias, at) : nullptr;
        // The residual is read flat: it has the product's element count, not necessarily its shape.
        const auto* res = residual != nullptr ? static_cast<const float*> (residual->data) + r * n : nullptr;
        if ((word & halfBit) == 0)
        {
            // For an F32 result dst shares the product's memory, so output and input are the same
            // row here and the kernel must allow that.
            rvb::rows::epilogue (rowOf<float> (dst, at), p, b, res, n, act);
            continue;
        }
        auto* out = rowOf<ggml_fp16_t> (dst, at);
        float values[piece];
        // The results pass through the stack buffer before conversion. A row of 1200 values goes
        // in pieces of 512, 512 and 176.
        for (int64_t i = 0; i < n; i += piece)
        {
            const int64_t count = std::min (piece, n - i);
            rvb::rows::epilogue (values, p + i, b != nullptr ? b + i : nullptr, res != nullptr ? res + i : nullptr, count,
                                 act);
            ggml_cpu_fp32_to_fp16 (values, out + i, count);
        }
    }
}

void runGatedValues (ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* value = dst->src[0];
    const ggml_tensor* valueBias = dst->src[1];
    const ggml_tensor* gate = dst->src[2];
    const ggml_tensor* gateBias = dst->src[3];
    const Share share (rowCount (value), ith, nth);
    for (int64_t r = share.first; r < share.last; ++r)
    {
        const RowAt at (value, r);
        rvb::rows::gatedValue (rowOf<float> (dst, at), rowOf<const float> (value, at), rowOf<const float> (valueBias, at),
                               rowOf<const float> (gate, at), rowOf<const float> (gateBias, at), value->ne[0]);
    }
}

void runPaddedRows (ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const Share share (rowCount (dst), ith, nth);
    for (int64_t r = share.first; r < share.last; ++r)
    {
        const RowAt at (dst, r);
        auto* out = rowOf<float> (dst, at);
        // Without this test the modulo in rowOf would wrap round: padding 3 rows to 5 would copy
        // rows 0 and 1 again instead of writing zeros.
        if (at.i1 < x->ne[1])
            std::copy_n (rowOf<const float> (x, at), dst->ne[0], out);
        else
            std::fill_n (out, dst->ne[0], 0.0f);
    }
}

/** A row of `t` (F32 or F16) from element `first`, `count` values as floats. */
const float* floatsOf (const ggml_tensor* t, RowAt at, int64_t first, int64_t count, float* buffer)
{
    // F32 data is used where it lies and the buffer stays untouched. Otherwise the result points
    // into the buffer, which must hold `count` values and is overwritten by the next call that
    // uses it.
    if (t->type == GGML_TYPE_F32)
        return rowOf<const float> (t, at) + first;
    ggml_cpu_fp16_to_fp32 (rowOf<const ggml_fp16_t> (t, at) + first, buffer, count);
    return buffer;
}

void runMulCast (ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* a = dst->src[0];
    const ggml_tensor* b = dst->src[1];
    const int64_t n = a->ne[0], period = b->ne[0];
    const Share share (rowCount (a), ith, nth);
    float input[piece], factors[piece], product[piece];
    for (int64_t r = share.first; r < share.last; ++r)
    {
        const RowAt at (a, r);
        const auto* bRow = rowOf<const float> (b, at);
        for (int64_t i = 0; i < n; i += piece)
        {
            const int64_t count = std::min (piece, n - i);
            const float* x = floatsOf (a, at, i, count, input);
            if (period == 1)
                rvb::rows::scale (product, x, bRow[0], count);
            else
            {
                // The position counts from the start of the row, not of the piece, so the pattern
                // carries on across pieces. With a period of 3, the piece at 512 starts with
                // factor 512 % 3 = 2.
                for (int64_t j = 0; j < count; ++j)
                    factors[j] = bRow[(i + j) % period];
                rvb::rows::multiply (product, x, factors, count);
            }
            if (dst->type == GGML_TYPE_F16)
                ggml_cpu_fp32_to_fp16 (product, rowOf<ggml_fp16_t> (dst, at) + i, count);
            else
                std::copy (product, product + count, rowOf<float> (dst, at) + i);
        }
    }
}

// ggml_mul_mat's own shape rule: one inner size, b's batches a multiple of a's.
bool canMultiply (const ggml_tensor* a, const ggml_tensor* b)
{
    return a->ne[0] == b->ne[0] && b->ne[2] % a->ne[2] == 0 && b->ne[3] % a->ne[3] == 0;
}

// As ne[0] already equals n, the element count forces the other dimensions to be 1.
bool isFloatVectorOf (const ggml_tensor* t, int64_t n)
{
    return t->type == GGML_TYPE_F32 && t->ne[0] == n && ggml_nelements (t) == n;
}
} // namespace

ggml_tensor* ggml_mul_mat_ep (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* bias, ggml_tensor* res,
                              int act, ggml_type type)
{
    GGML_ASSERT (canMultiply (a, b));
    GGML_ASSERT (! ggml_is_transposed (a));
    GGML_ASSERT (type == GGML_TYPE_F32 || type == GGML_TYPE_F16);
    GGML_ASSERT (act >= 0 && act <= 2);
    // The product's rows have a->ne[1] values, so the bias and the residual's rows are measured
    // against that and not against the inner size.
    GGML_ASSERT (bias == nullptr || isFloatVectorOf (bias, a->ne[1]));
    GGML_ASSERT (res == nullptr
                 || (res->type == GGML_TYPE_F32 && res->ne[0] == a->ne[1]
                     && ggml_nelements (res) == a->ne[1] * b->ne[1] * b->ne[2] * b->ne[3]));
    return rvb::productWith (ctx, a, b, { bias, res, activationOf (act), type });
}

ggml_tensor* ggml_mul_cast (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_type type)
{
    GGML_ASSERT (ggml_can_repeat (b, a));
    GGML_ASSERT (type == GGML_TYPE_F32 || type == GGML_TYPE_F16);
    GGML_ASSERT ((a->type == GGML_TYPE_F32 || a->type == GGML_TYPE_F16) && b->type == GGML_TYPE_F32);
    // The loops step through a row by plain pointer, so its elements must be adjacent. The higher
    // strides are free, because rowOf follows them.
    GGML_ASSERT (a->nb[0] == ggml_type_size (a->type) && b->nb[0] == sizeof (float));
    // What remains for the custom node is a real change of type, F16 to F32 or F32 to F16.
    if (type == a->type)
        return ggml_mul (ctx, a, b);
    ggml_tensor* sources[] = { a, b };
    return ggml_set_name (ggml_custom_4d (ctx, type, a->ne[0], a->ne[1], a->ne[2], a->ne[3], sources, 2, runMulCast,
                                          GGML_N_TASKS_MAX, nullptr),
                          "mulCast");
}

namespace rvb
{

ggml_tensor* productWith (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue)
{
    auto* product = ggml_mul_mat (ctx, a, b);
    // Asks the library to accumulate the product in 32 bits, even when an operand is F16.
    ggml_mul_mat_set_prec (product, GGML_PREC_F32);
    return withEpilogue (ctx, product, epilogue);
}

ggml_tensor* withEpilogue (ggml_context* ctx, ggml_tensor* product, const Epilogue& epilogue)
{
    const int word = wordOf (epilogue);
    if (word == 0)
        return product;

    GGML_ASSERT (product->type == GGML_TYPE_F32);
    // The bias may repeat over rows but not within one, since the kernel reads a full row of it.
    GGML_ASSERT (epilogue.bias == nullptr
                 || (epilogue.bias->type == GGML_TYPE_F32 && epilogue.bias->ne[0] == product->ne[0]
                     && epilogue.bias->nb[0] == sizeof (float) && ggml_can_repeat (epilogue.bias, product)));
    // runEpilogue finds residual row r at r * n values from the start, so the data must have no
    // gaps, while the shape may differ: a [64, 40] residual fits a [64, 10, 4] product.
    GGML_ASSERT (epilogue.residual == nullptr
                 || (epilogue.residual->type == GGML_TYPE_F32 && ggml_is_contiguous (epilogue.residual)
                     && epilogue.residual->ne[0] == product->ne[0]
                     && ggml_nelements (epilogue.residual) == ggml_nelements (product)));
    ggml_tensor* sources[2] = { nullptr, nullptr };
    int count = 0;
    // Bias before residual, the order in which runEpilogue picks them up.
    for (auto* source : { epilogue.bias, epilogue.residual })
        if (source != nullptr)
            sources[count++] = source;
    // A 32-bit result overwrites the product in place: one buffer fewer, and the row is still in cache.
    if (epilogue.type == GGML_TYPE_F32)
        return ggml_set_name (
            ggml_custom_inplace (ctx, product, sources, count, runEpilogue, GGML_N_TASKS_MAX, asUserData (word)),
            "epilogue");
    // F16 values have another size than the product's, so the result gets a tensor of its own.
    // Passing count + 1 leaves out the unused null entries at the end.
    ggml_tensor* withProduct[] = { product, sources[0], sources[1] };
    return ggml_set_name (ggml_custom_4d (ctx, epilogue.type, product->ne[0], product->ne[1], product->ne[2],
                                          product->ne[3], withProduct, count + 1, runEpilogue, GGML_N_TASKS_MAX,
                                          asUserData (word)),
                          "epilogue");
}

ggml_tensor* gatedValues (ggml_context* ctx, ggml_tensor* value, ggml_tensor* valueBias, ggml_tensor* gate,
                          ggml_tensor* gateBias)
{
    GGML_ASSERT (ggml_are_same_shape (value, gate));
    for (const auto* t : { value, valueBias, gate, gateBias })
        GGML_ASSERT (t->type == GGML_TYPE_F32 && t->nb[0] == sizeof (float));
    // Equal ne[0] is asked for besides repeatability, because the kernel gets a single length for
    // the four rows.
    GGML_ASSERT (ggml_can_repeat (valueBias, value) && valueBias->ne[0] == value->ne[0]);
    GGML_ASSERT (ggml_can_repeat (gateBias, gate) && gateBias->ne[0] == gate->ne[0]);
    // A local array is enough, as the node copies the pointers into its own source slots.
    // runGatedValues reads them in this order.
    ggml_tensor* sources[] = { value, valueBias, gate, gateBias };
    return ggml_set_name (ggml_custom_4d (ctx, GGML_TYPE_F32, value->ne[0], value->ne[1], value->ne[2], value->ne[3],
                                          sources, 4, runGatedValues, GGML_N_TASKS_MAX, nullptr),
                          "gatedValues");
}

ggml_tensor* paddedRows (ggml_context* ctx, ggml_tensor* x, int64_t rows)
{
    // With rows equal to x->ne[1] nothing is padded and the node is a plain copy into contiguous
    // memory.
    GGML_ASSERT (x->type == GGML_TYPE_F32 && x->nb[0] == sizeof (float) && rows >= x->ne[1]);
    return ggml_set_name (ggml_custom_4d (ctx, GGML_TYPE_F32, x->ne[0], rows, x->ne[2], x->ne[3], &x, 1, runPaddedRows,
                                          GGML_N_TASKS_MAX, nullptr),
                          "paddedRows");
}

} // namespace rvb
