#include "rvb/net/GatedAttention.h"

#include "rvb/net/RowKernels.h"
#include "rvb/net/SharedWork.h"
#include "rvb/net/UserDataWords.h"
#include "rvb/net/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace rvb
{
namespace
{
using namespace vectors;

// Scores of a few query rows against a panel of keys: with 16 vector registers (8 lanes) two vectors of
// keys by six rows keep the twelve accumulators, the keys and the broadcast query value in registers,
// where four vectors by three rows would reload a vector of keys from memory for every row.
constexpr int panelVectors = lanes == 16 ? 4 : 2;
constexpr int64_t panelKeys = panelVectors * lanes;  // keys per packed panel
constexpr int scoreRows = accumulators / panelVectors;
constexpr int64_t scoreBytesPerBlock = 192 * 1024;  // a block's scores stay in the core's second-level cache
constexpr int64_t maxBlockRows = 120;
constexpr int64_t valueStepBytes = 32 * 1024;  // the values one step of the weighted sums reads stay in L1

/** Vectors of each value row that one weighting kernel call sums: heads wider than a register block
    (more than panelVectors vectors, e.g. 64 values with 8-lane vectors) are summed a slice at a time, so
    that the accumulators of several query rows stay in registers. */
constexpr int sliceVectors (int headVectors)
{
    for (int slice = panelVectors; slice > 1; --slice)
        if (headVectors % slice == 0)
            return slice;
    return 1;
}

float largestOf (const float* x, int64_t n)
{
    Vec m = splat (-std::numeric_limits<float>::infinity());
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const Vec v = load (x + i);
        m = m > v ? m : v;
    }
    float largest = -std::numeric_limits<float>::infinity();
    for (int j = 0; j < lanes; ++j)
        largest = std::max (largest, m[j]);
    for (; i < n; ++i)
        largest = std::max (largest, x[i]);
    return largest;
}

float sumOf (const float* x, int64_t n)
{
    Vec s {};
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        s += load (x + i);
    float sum = 0.0f;
    for (int j = 0; j < lanes; ++j)
        sum += s[j];
    for (; i < n; ++i)
        sum += x[i];
    return sum;
}

/** The cosine and sine of every angle by which rotary position encoding turns a pair of neighbouring
    values at positions 0 to `count` - 1, computed as the library's rope computes them (the angle of each
    pair the previous one's times base^(-2 / width), in single precision), so that both rotate alike. */
class RotationTable
{
public:
    /** The table for `count` positions of `width` values with `base`, built unless the last call built it. */
    const float* of (int64_t count, int64_t width, float base)
    {
        if (count != builtCount || width != builtWidth || base != builtBase)
        {
            table.resize (static_cast<size_t> (count * width));
            const float step = std::pow (base, -2.0f / static_cast<float> (width));
            for (int64_t position = 0; position < count; ++position)
            {
                float angle = static_cast<float> (position);
                for (int64_t i = 0; i < width; i += 2)
                {
                    table[static_cast<size_t> (position * width + i)] = std::cos (angle);
                    table[static_cast<size_t> (position * width + i + 1)] = std::sin (angle);
                    angle *= step;
                }
            }
            builtCount = count;
            builtWidth = width;
            builtBase = base;
        }
        return table.data();
    }

private:
    std::vector<float> table;  // [position][cos, sin of each pair]
    int64_t builtCount = 0, builtWidth = 0;
    float builtBase = 0.0f;
};

/** `x` rotated pair by pair by the angles of one position's row of a RotationTable. */
void rotatePairs (float* out, const float* x, const float* angles, int64_t width)
{
    for (int64_t i = 0; i < width; i += 2)
    {
        const float c = angles[i], s = angles[i + 1];
        out[i] = x[i] * c - x[i + 1] * s;
        out[i + 1] = x[i] * s + x[i + 1] * c;
    }
}

/** Where element (d, head, position, sequence) of a [D, heads, positions, sequences] view lies. */
const float* at (const ggml_tensor* t, int64_t head, int64_t position, int64_t sequence)
{
    return reinterpret_cast<const float*> (static_cast<const char*> (t->data) + head * t->nb[1] + position * t->nb[2]
                                           + sequence * t->nb[3]);
}

struct Scratch
{
    std::vector<float> keys, values, queries, scores, factors, sums;
    RotationTable rotation;
};

/** One thread's scratch memory, kept between graphs (the graph's threads live as long as the program). */
Scratch& threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

template <int NV>
class HeadAttention
{
public:
    static constexpr int64_t D = NV * lanes;
    static constexpr int SV = sliceVectors (NV);
    static constexpr int weightRows = std::max (1, accumulators / SV);
    static constexpr int64_t keysPerStep = std::max (panelKeys, valueStepBytes / (D * 4) / panelKeys * panelKeys);

    HeadAttention (ggml_tensor* dst, float scale, float rotaryBase)
        : q (dst->src[0]), k (dst->src[1]), v (dst->src[2]), gate (dst->src[3]), gateBias (dst->src[4]), out (dst),
          heads (q->ne[1]), length (q->ne[2]), paddedLength ((length + panelKeys - 1) / panelKeys * panelKeys),
          blockRows (std::clamp (scoreBytesPerBlock / static_cast<int64_t> (sizeof (float)) / paddedLength / scoreRows
                                     * scoreRows,
                                 static_cast<int64_t> (scoreRows), maxBlockRows)),
          scale (scale), scratch (threadScratch()),
          positions (dst->src[5] != nullptr ? static_cast<const int32_t*> (dst->src[5]->data) : nullptr),
          rotation (positions != nullptr ? scratch.rotation.of (positionCount (dst->src[5]), D, rotaryBase) : nullptr)
    {
        grow (scratch.keys, paddedLength * D);
        grow (scratch.values, paddedLength * D);
        grow (scratch.queries, blockRows * D);
        grow (scratch.scores, blockRows * paddedLength);
        grow (scratch.factors, blockRows);
        grow (scratch.sums, blockRows * D);
    }

    void run (int64_t head, int64_t sequence)
    {
        packKeysAndValues (head, sequence);
        for (int64_t first = 0; first < length; first += blockRows)
            attendBlock (head, sequence, first, std::min (blockRows, length - first));
    }

private:
    /** One more than the largest position (none is negative). */
    static int64_t positionCount (const ggml_tensor* positions)
    {
        const auto* first = static_cast<const int32_t*> (positions->data);
        const int32_t* last = first + ggml_nelements (positions);
        GGML_ASSERT (std::all_of (first, last, [] (int32_t p) { return p >= 0; }));
        return first == last ? 0 : *std::max_element (first, last) + int64_t { 1 };
    }

    const float* anglesOf (int64_t position, int64_t sequence) const
    {
        return rotation + positions[sequence * length + position] * D;
    }

    static void grow (std::vector<float>& buffer, int64_t size)
    {
        if (static_cast<int64_t> (buffer.size()) < size)
            buffer.resize (static_cast<size_t> (size));
    }

    // Keys in panels [D][panelKeys] (a panel's scores are one register block per row), values [position][D];
    // both zero past the sequence's end.
    void packKeysAndValues (int64_t head, int64_t sequence)
    {
        float* keys = scratch.keys.data();
        float* values = scratch.values.data();
        for (int64_t p = 0; p < paddedLength; ++p)
        {
            float* panel = keys + (p / panelKeys) * D * panelKeys + p % panelKeys;
            if (p < length)
            {
                const float* key = at (k, head, p, sequence);
                float rotated[D];
                if (rotation != nullptr)
                {
                    rotatePairs (rotated, key, anglesOf (p, sequence), D);
                    key = rotated;
                }
                for (int64_t d = 0; d < D; ++d)
                    panel[d * panelKeys] = key[d];
                std::memcpy (values + p * D, at (v, head, p, sequence), D * sizeof (float));
            }
            else
            {
                for (int64_t d = 0; d < D; ++d)
                    panel[d * panelKeys] = 0.0f;
                std::fill_n (values + p * D, D, 0.0f);
            }
        }
    }

    void attendBlock (int64_t head, int64_t sequence, int64_t first, int64_t rows)
    {
        float* queries = scratch.queries.data();
        float* scores = scratch.scores.data();
        for (int64_t r = 0; r < rows; ++r)
        {
            const float* query = at (q, head, first + r, sequence);
            float* scaled = queries + r * D;
            if (rotation != nullptr)
            {
                rotatePairs (scaled, query, anglesOf (first + r, sequence), D);
                query = scaled;
            }
            for (int64_t d = 0; d < D; ++d)
                scaled[d] = query[d] * scale;
        }
        for (int64_t p = 0; p < paddedLength; p += panelKeys)
            for (int64_t r = 0; r < rows; r += scoreRows)
                scoreRowsOf (std::min<int64_t> (scoreRows, rows - r), scores + r * paddedLength + p, queries + r * D,
                             scratch.keys.data() + p * D);
        softmaxAndGates (head, sequence, first, rows);
        // Keys go in steps whose values stay in the first-level cache while every row of the block uses
        // them; the factors scale each row's total at the last step. The sums build up in rows next to each
        // other: the result's rows of one head lie a token apart, a stride at which the block's rows would
        // share a few sets of the first-level cache and evict each other between steps.
        float* sums = scratch.sums.data();
        for (int64_t key = 0; key < paddedLength; key += keysPerStep)
        {
            const WeightStep step { key, std::min (keysPerStep, paddedLength - key),
                                    key + keysPerStep >= paddedLength };
            for (int64_t slice = 0; slice < D; slice += SV * lanes)
                for (int64_t r = 0; r < rows; r += weightRows)
                    weightRowsOf (std::min<int64_t> (weightRows, rows - r), step, slice, sums + r * D,
                                  scratch.factors.data() + r, scores + r * paddedLength);
        }
        float* target = static_cast<float*> (out->data) + ((sequence * length + first) * heads + head) * D;
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy (target + r * heads * D, sums + r * D, D * sizeof (float));
    }

    template <int R>
    void scoreRowsWith (float* scores, const float* queries, const float* panel) const
    {
        rowProduct<panelVectors, R> (scores, paddedLength, nullptr, queries, D, panel, panelKeys, D);
    }

    void scoreRowsOf (int64_t count, float* scores, const float* queries, const float* panel) const
    {
        switch (count)
        {
            case 1:  return scoreRowsWith<1> (scores, queries, panel);
            case 2:  return scoreRowsWith<2> (scores, queries, panel);
            case 3:  return scoreRowsWith<3> (scores, queries, panel);
            case 4:  return scoreRowsWith<4> (scores, queries, panel);
            case 5:  return scoreRowsWith<5> (scores, queries, panel);
            default: return scoreRowsWith<scoreRows> (scores, queries, panel);
        }
    }

    /** Keys [first, first + count) of the weighted sum; the first step writes the rows, later ones add
        to them, the last one scales them by their factors. */
    struct WeightStep
    {
        int64_t first, count;
        bool last;
    };

    /** One slice of SV vectors of R rows' weighted sums of values. */
    template <int R>
    void weightRowsWith (const WeightStep& step, int64_t slice, float* target, const float* factors,
                         const float* weights) const
    {
        rowProduct<SV, R> (target + slice, D, step.last ? factors : nullptr, weights + step.first, paddedLength,
                           scratch.values.data() + step.first * D + slice, D, step.count, step.first > 0);
    }

    void weightRowsOf (int64_t count, const WeightStep& step, int64_t slice, float* target, const float* factors,
                       const float* weights) const
    {
        if (count >= weightRows)
            return weightRowsWith<weightRows> (step, slice, target, factors, weights);
        for (int64_t r = 0; r < count; ++r)
            weightRowsWith<1> (step, slice, target + r * D, factors + r, weights + r * paddedLength);
    }

    // Each row of scores becomes its softmax's numerators (zero past the sequence); factors get the
    // gate over the denominator.
    void softmaxAndGates (int64_t head, int64_t sequence, int64_t first, int64_t rows)
    {
        const float bias = static_cast<const float*> (gateBias->data)[head];
        for (int64_t r = 0; r < rows; ++r)
        {
            float* row = scratch.scores.data() + r * paddedLength;
            const float largest = largestOf (row, length);
            rows::exponentials (row, row, length, largest);
            std::fill (row + length, row + paddedLength, 0.0f);
            const float logit = *reinterpret_cast<const float*> (static_cast<const char*> (gate->data) + head * gate->nb[0]
                                                                 + (first + r) * gate->nb[1] + sequence * gate->nb[2]);
            const float opened = 1.0f / (1.0f + std::exp (-(logit + bias)));
            scratch.factors[static_cast<size_t> (r)] = opened / sumOf (row, length);
        }
    }

    const ggml_tensor *q, *k, *v, *gate, *gateBias;
    ggml_tensor* out;
    const int64_t heads, length, paddedLength, blockRows;
    const float scale;
    Scratch& scratch;
    const int32_t* positions;  // null, or the position of each token (sequence by sequence)
    const float* rotation;     // the angles of each position, with positions
};

template <int NV>
void runHeads (ggml_tensor* dst, int nth, float scale, float rotaryBase)
{
    HeadAttention<NV> attention (dst, scale, rotaryBase);
    const int64_t heads = dst->ne[1], sequences = dst->ne[3];
    SharedWork work (dst, nth);
    for (int64_t t = work.take(); t < heads * sequences; t = work.take())
        attention.run (t % heads, t / heads);
}

// The scale in the low word of the operation's user data, the rotary base in the high one.
void* packed (float scale, float rotaryBase)
{
    return userDataWords (std::bit_cast<uint32_t> (scale), std::bit_cast<uint32_t> (rotaryBase));
}

void runGatedAttention (ggml_tensor* dst, int, int nth, void* userData)
{
    const float scale = std::bit_cast<float> (lowWordOf (userData));
    const float rotaryBase = std::bit_cast<float> (highWordOf (userData));
    switch (dst->ne[0] / lanes)
    {
        case 1:  return runHeads<1> (dst, nth, scale, rotaryBase);
        case 2:  return runHeads<2> (dst, nth, scale, rotaryBase);
        case 3:  return runHeads<3> (dst, nth, scale, rotaryBase);
        case 4:  return runHeads<4> (dst, nth, scale, rotaryBase);
        case 5:  return runHeads<5> (dst, nth, scale, rotaryBase);
        case 6:  return runHeads<6> (dst, nth, scale, rotaryBase);
        case 7:  return runHeads<7> (dst, nth, scale, rotaryBase);
        case 8:  return runHeads<8> (dst, nth, scale, rotaryBase);
        case 10: return runHeads<10> (dst, nth, scale, rotaryBase);
        case 12: return runHeads<12> (dst, nth, scale, rotaryBase);
        case 14: return runHeads<14> (dst, nth, scale, rotaryBase);
        case 16: return runHeads<16> (dst, nth, scale, rotaryBase);
        default: GGML_ABORT ("gatedAttention: heads of %lld values", static_cast<long long> (dst->ne[0]));
    }
}

bool isFloatView (const ggml_tensor* t)
{
    return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof (float);
}
} // namespace

bool gatedAttentionTakes (int64_t headDim)
{
    return headDim % 16 == 0 && headDim > 0 && headDim <= 128;
}

ggml_tensor* gatedAttention (ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v, ggml_tensor* gate,
                             ggml_tensor* gateBias, float scale, const RotaryPositions& rotary)
{
    GGML_ASSERT (gatedAttentionTakes (q->ne[0]));
    for (const auto* t : { q, k, v, gate, gateBias })
        GGML_ASSERT (isFloatView (t));
    GGML_ASSERT (ggml_are_same_shape (q, k) && ggml_are_same_shape (q, v));
    GGML_ASSERT (gate->ne[0] == q->ne[1] && gate->ne[1] == q->ne[2] && gate->ne[2] == q->ne[3] && gate->ne[3] == 1);
    GGML_ASSERT (ggml_nelements (gateBias) == q->ne[1]);
    ggml_tensor* sources[] = { q, k, v, gate, gateBias, rotary.positions };
    const bool rotates = rotary.positions != nullptr;
    if (rotates)
    {
        GGML_ASSERT (rotary.positions->type == GGML_TYPE_I32 && ggml_is_contiguous (rotary.positions));
        GGML_ASSERT (ggml_nelements (rotary.positions) == q->ne[2] * q->ne[3]);
        GGML_ASSERT (rotary.base > 0.0f);
    }
    auto* result = ggml_custom_4d (ctx, GGML_TYPE_F32, q->ne[0], q->ne[1], q->ne[2], q->ne[3], sources, rotates ? 6 : 5,
                                   runGatedAttention, GGML_N_TASKS_MAX, packed (scale, rotary.base));
    return ggml_set_name (result, "attention");
}

} // namespace rvb
