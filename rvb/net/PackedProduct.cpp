#include "rvb/net/PackedProduct.h"

#include "rvb/net/RowKernels.h"
#include "rvb/net/SharedWork.h"
#include "rvb/net/UserDataWords.h"
#include "rvb/net/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rvb
{
namespace
{
using namespace vectors;

constexpr int panelVectors = 2;
constexpr int64_t panelWidth = panelVectors * lanes;  // outputs per packed panel
constexpr int columnRows = accumulators / panelVectors;  // columns of b per kernel call
constexpr int64_t panelBlockBytes = 512 * 1024;  // the panels one pass over the columns reads stay in L2
constexpr int64_t innerBlock = 256;  // sums over longer rows go in steps, so that the columns stay in L1
constexpr int64_t largestPiece = 16 * columnRows;  // columns a thread takes at a time, at most
constexpr int64_t piecesPerThread = 4;  // work items per thread at least, where the columns allow

/** Outputs of a whose packed panels over all k inputs fit in panelBlockBytes (at least one panel). */
int64_t outputsPerBlock (int64_t k)
{
    return std::max<int64_t> (panelWidth, panelBlockBytes / (k * static_cast<int64_t> (sizeof (float))) / panelWidth
                                              * panelWidth);
}

/** Outputs [first, last) of a[k, m] of one batch (first a whole number of panels), packed as panels
    [k][panelWidth] into their place in `packed` (outputs past last are zero); each inner value i times
    innerScale[i] when that is given. */
void packPanels (float* packed, const ggml_tensor* a, int64_t i2, int64_t i3, int64_t first, int64_t last,
                 const float* innerScale)
{
    const int64_t k = a->ne[0];
    const char* base = static_cast<const char*> (a->data) + i2 * a->nb[2] + i3 * a->nb[3];
    for (int64_t start = first; start < last; start += panelWidth)
    {
        // The panel is written in order, a row of panelWidth values per inner value; its rows of a are
        // read side by side.
        const int64_t width = std::min (panelWidth, last - start);
        const float* rowsOfA[panelWidth];
        for (int64_t r = 0; r < panelWidth; ++r)
            rowsOfA[r] = reinterpret_cast<const float*> (base + (start + std::min (r, width - 1)) * a->nb[1]);
        float* panel = packed + start * k;
        for (int64_t i = 0; i < k; ++i)
        {
            const float scale = innerScale != nullptr ? innerScale[i] : 1.0f;
            float* values = panel + i * panelWidth;
            for (int64_t r = 0; r < panelWidth; ++r)
                values[r] = rowsOfA[r][i] * scale;
            std::fill (values + width, values + panelWidth, 0.0f);
        }
    }
}

/** One thread's packed panels of one batch of a, each block packed when the thread first needs it; kept
    between graphs (the graph's threads live as long as the program). */
struct PackedWeights
{
    std::vector<float> panels;
    std::vector<char> blockReady;
};

PackedWeights& threadPanels()
{
    thread_local PackedWeights packed;
    return packed;
}

/** One kernel call: R columns by one panel over inner values [from, from + count) of k; the sums of
    column r times factor[r] when factor is given (at the last step only: it scales the total). */
struct PanelStep
{
    float* out;
    int64_t outStride;
    const float* factor;
    const float* columns;
    int64_t columnStride;
    const float* panel;
    int64_t width;  // outputs of the panel that exist
    int64_t from, count;
};

/** What follows the product, read from the operation's word and sources: bias (rows by the repeat rule
    over the result) and residual (its rows in order) when present, then the activation. */
class TileEpilogue
{
public:
    static constexpr int biasBit = 1, residualBit = 2, activationShift = 2;

    static int wordOf (const Epilogue& e)
    {
        return (e.bias != nullptr ? biasBit : 0) + (e.residual != nullptr ? residualBit : 0)
             + (static_cast<int> (e.act) << activationShift);
    }

    /** The number of the operation's sources it reads, after a and b. */
    static int sourcesOf (int word) { return ((word & biasBit) != 0 ? 1 : 0) + ((word & residualBit) != 0 ? 1 : 0); }

    TileEpilogue (const ggml_tensor* dst, int word)
        : dst (dst), bias ((word & biasBit) != 0 ? dst->src[2] : nullptr),
          residual ((word & residualBit) != 0 ? dst->src[bias != nullptr ? 3 : 2] : nullptr),
          act (static_cast<Activation> ((word >> activationShift) & 3))
    {
    }

    bool empty() const { return bias == nullptr && residual == nullptr && act == Activation::none; }

    /** Outputs [first, first + width) of `rows` columns from `column` of batch (i12, i13), in place. */
    void apply (float* out, int64_t outStride, int64_t rows, int64_t column, int64_t i12, int64_t i13, int64_t first,
                int64_t width) const
    {
        for (int64_t r = 0; r < rows; ++r)
        {
            const int64_t c = column + r;
            const float* b = nullptr;
            if (bias != nullptr)
                b = reinterpret_cast<const float*> (static_cast<const char*> (bias->data) + (c % bias->ne[1]) * bias->nb[1]
                                                    + (i12 % bias->ne[2]) * bias->nb[2]
                                                    + (i13 % bias->ne[3]) * bias->nb[3])
                  + first;
            const float* res = nullptr;
            if (residual != nullptr)
                res = residualRow ((i13 * dst->ne[2] + i12) * dst->ne[1] + c) + first;
            float* row = out + r * outStride;
            rows::epilogue (row, row, b, res, width, act);
        }
    }

private:
    /** Row `r` of the residual counted in its own shape, whatever its strides: the residual is read as
        rows in order, not necessarily in the result's shape. */
    const float* residualRow (int64_t r) const
    {
        const int64_t i1 = r % residual->ne[1], i2 = r / residual->ne[1] % residual->ne[2],
                      i3 = r / residual->ne[1] / residual->ne[2];
        return reinterpret_cast<const float*> (static_cast<const char*> (residual->data) + i1 * residual->nb[1]
                                               + i2 * residual->nb[2] + i3 * residual->nb[3]);
    }

    const ggml_tensor* dst;
    const ggml_tensor* bias;
    const ggml_tensor* residual;
    Activation act;
};

template <int R>
void multiplyPanel (const PanelStep& s)
{
    const bool accumulate = s.from > 0;
    const float* columns = s.columns + s.from;
    const float* panel = s.panel + s.from * panelWidth;
    if (s.width == panelWidth)
        return rowProduct<panelVectors, R> (s.out, s.outStride, s.factor, columns, s.columnStride, panel, panelWidth,
                                            s.count, accumulate);
    // The last panel of outputs is cut short: the kernel works on whole vectors.
    float tile[R * panelWidth];
    for (int r = 0; r < R; ++r)
        std::copy_n (s.out + r * s.outStride, accumulate ? s.width : 0, tile + r * panelWidth);
    rowProduct<panelVectors, R> (tile, panelWidth, s.factor, columns, s.columnStride, panel, panelWidth, s.count,
                                 accumulate);
    for (int r = 0; r < R; ++r)
        std::copy_n (tile + r * panelWidth, s.width, s.out + r * s.outStride);
}

void multiplyRows (int64_t rows, const PanelStep& s)
{
    switch (rows)
    {
        case 1:  return multiplyPanel<1> (s);
        case 2:  return multiplyPanel<2> (s);
        case 3:  return multiplyPanel<3> (s);
        case 4:  return multiplyPanel<4> (s);
        case 5:  return multiplyPanel<5> (s);
        case 6:  return multiplyPanel<6> (s);
        case 7:  return multiplyPanel<7> (s);
        case 8:  return multiplyPanel<8> (s);
        case 9:  return multiplyPanel<9> (s);
        case 10: return multiplyPanel<10> (s);
        case 11: return multiplyPanel<11> (s);
        default: return multiplyPanel<columnRows> (s);
    }
}

/** The operation's user data: the epilogue's word and the norm bit in the low word, the norm's epsilon
    in the high one. */
constexpr int normBit = 16;

void* userDataOf (int word, float epsilon)
{
    return userDataWords (static_cast<uint32_t> (word), std::bit_cast<uint32_t> (epsilon));
}

int wordFrom (void* userData)
{
    return static_cast<int> (lowWordOf (userData));
}

float epsilonFrom (void* userData)
{
    return std::bit_cast<float> (highWordOf (userData));
}

/** The columns' norm as the kernels apply it: the weight folded into the panels, one factor per column. */
struct NormOfColumns
{
    const float* weight = nullptr;  // null: no norm
    float epsilon = 0.0f;

    /** 1 / sqrt (mean (x^2) + epsilon) of each of `rows` columns of k values, `stride` apart. */
    void factorsOf (float* factors, const float* columns, int64_t stride, int64_t rows, int64_t k) const
    {
        for (int64_t r = 0; r < rows; ++r)
        {
            const float* x = columns + r * stride;
            Vec s[4] = {};
            int64_t i = 0;
            for (; i + 4 * lanes <= k; i += 4 * lanes)
                for (int j = 0; j < 4; ++j)
                {
                    const Vec v = load (x + i + j * lanes);
                    s[j] += v * v;
                }
            for (; i + lanes <= k; i += lanes)
            {
                const Vec v = load (x + i);
                s[0] += v * v;
            }
            const Vec total = (s[0] + s[1]) + (s[2] + s[3]);
            float sum = 0.0f;
            for (int j = 0; j < lanes; ++j)
                sum += total[j];
            for (; i < k; ++i)
                sum += x[i] * x[i];
            factors[r] = 1.0f / std::sqrt (sum / static_cast<float> (k) + epsilon);
        }
    }
};

/** Columns of the next kernel tile when `left` remain: a whole tile, except that a short tail (a batch of
    62 bands ends in 2, say) is shared with the tile before it, so that no tile has too few rows to keep
    the multiply-adds busy. */
int64_t tileRows (int64_t left)
{
    if (left > columnRows && left < columnRows + columnRows / 2)
        return (left + 1) / 2;
    return std::min<int64_t> (columnRows, left);
}

/** Columns [first, last) of one batch (i12, i13) of b, against the packed panels of a's outputs
    [blockStart, blockEnd). */
void multiplyColumns (ggml_tensor* dst, const TileEpilogue& epilogue, const NormOfColumns& norm, const float* panels,
                      int64_t i12, int64_t i13, int64_t blockStart, int64_t blockEnd, int64_t first, int64_t last)
{
    const ggml_tensor* a = dst->src[0];
    const ggml_tensor* b = dst->src[1];
    const int64_t k = a->ne[0];
    const int64_t columnStride = static_cast<int64_t> (b->nb[1] / sizeof (float));
    const int64_t outStride = static_cast<int64_t> (dst->nb[1] / sizeof (float));
    const char* bBase = static_cast<const char*> (b->data) + i12 * b->nb[2] + i13 * b->nb[3];
    char* outBase = static_cast<char*> (dst->data) + i12 * dst->nb[2] + i13 * dst->nb[3];
    for (int64_t c = first, rows = 0; c < last; c += rows)
    {
        rows = tileRows (last - c);
        const auto* columns = reinterpret_cast<const float*> (bBase + c * b->nb[1]);
        auto* out = reinterpret_cast<float*> (outBase + c * dst->nb[1]);
        float factors[columnRows];
        if (norm.weight != nullptr)
            norm.factorsOf (factors, columns, columnStride, rows, k);
        for (int64_t from = 0; from < k; from += innerBlock)
        {
            const bool complete = from + innerBlock >= k;
            const float* factor = complete && norm.weight != nullptr ? factors : nullptr;
            for (int64_t o = blockStart; o < blockEnd; o += panelWidth)
                multiplyRows (rows, { out + o, outStride, factor, columns, columnStride, panels + (o - blockStart) * k,
                                      std::min (panelWidth, blockEnd - o), from, std::min (innerBlock, k - from) });
            // The block's rows of these columns are still in the first-level cache; whole block rows make
            // fewer and longer row loops than one panel at a time.
            if (complete && ! epilogue.empty())
                epilogue.apply (out + blockStart, outStride, rows, c, i12, i13, blockStart, blockEnd - blockStart);
        }
    }
}

/** Columns per work item: as many as the kernel's best loop takes, fewer where that would leave threads
    without enough items (few columns, e.g. one window's frames, against many outputs). */
int64_t columnsPerPiece (int64_t n, int64_t blocks, int nth)
{
    int64_t piece = largestPiece;
    while (piece > columnRows && blocks * ((n + piece - 1) / piece) < piecesPerThread * nth)
        piece -= columnRows;
    return piece;
}

void runPackedProduct (ggml_tensor* dst, int, int nth, void* userData)
{
    const int word = wordFrom (userData);
    const TileEpilogue epilogue (dst, word);
    NormOfColumns norm;
    if ((word & normBit) != 0)
        norm = { static_cast<const float*> (dst->src[2 + TileEpilogue::sourcesOf (word)]->data), epsilonFrom (userData) };
    const ggml_tensor* a = dst->src[0];
    const ggml_tensor* b = dst->src[1];
    const int64_t m = a->ne[1], n = b->ne[1], batches = b->ne[2] * b->ne[3];
    const int64_t ratio2 = b->ne[2] / a->ne[2], ratio3 = b->ne[3] / a->ne[3];
    // Items run over batches, blocks of outputs and pieces of columns, so that even a product of few
    // columns keeps every thread busy.
    const int64_t blockOutputs = outputsPerBlock (a->ne[0]);
    const int64_t blocks = (m + blockOutputs - 1) / blockOutputs;
    const int64_t piece = columnsPerPiece (n, batches * blocks, nth);
    const int64_t pieces = (n + piece - 1) / piece;
    auto& cache = threadPanels();
    const int64_t paddedOutputs = (m + panelWidth - 1) / panelWidth * panelWidth;
    if (static_cast<int64_t> (cache.panels.size()) < paddedOutputs * a->ne[0])
        cache.panels.resize (static_cast<size_t> (paddedOutputs * a->ne[0]));
    cache.blockReady.assign (static_cast<size_t> (blocks), 0);
    const void* packed = nullptr;
    SharedWork work (dst, nth);
    for (int64_t item = work.take(); item < pieces * blocks * batches; item = work.take())
    {
        const int64_t first = item % pieces * piece, block = item / pieces % blocks, batch = item / pieces / blocks;
        const int64_t i12 = batch % b->ne[2], i13 = batch / b->ne[2];
        const int64_t i2 = i12 / ratio2, i3 = i13 / ratio3;
        const int64_t blockStart = block * blockOutputs, blockEnd = std::min (m, blockStart + blockOutputs);
        const void* weights = static_cast<const char*> (a->data) + i2 * a->nb[2] + i3 * a->nb[3];
        if (weights != packed)
        {
            std::fill (cache.blockReady.begin(), cache.blockReady.end(), 0);
            packed = weights;
        }
        if (cache.blockReady[static_cast<size_t> (block)] == 0)
        {
            packPanels (cache.panels.data(), a, i2, i3, blockStart, blockEnd, norm.weight);
            cache.blockReady[static_cast<size_t> (block)] = 1;
        }
        multiplyColumns (dst, epilogue, norm, cache.panels.data() + blockStart * a->ne[0], i12, i13, blockStart, blockEnd,
                         first, std::min (n, first + piece));
    }
}

bool hasFloatRows (const ggml_tensor* t)
{
    return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof (float);
}
} // namespace

bool packedProductCan (const ggml_tensor* a, const ggml_tensor* b)
{
    return hasFloatRows (a) && hasFloatRows (b) && a->ne[0] == b->ne[0] && b->ne[2] % a->ne[2] == 0
        && b->ne[3] % a->ne[3] == 0;
}

bool packedProductTakes (const ggml_tensor* a, const ggml_tensor* b)
{
    return packedProductCan (a, b) && a->ne[1] >= panelWidth;
}

ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    return packedProduct (ctx, a, b, Epilogue {});
}

ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue)
{
    return packedProduct (ctx, a, b, epilogue, ColumnNorm {});
}

ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, const Epilogue& epilogue,
                            const ColumnNorm& norm)
{
    GGML_ASSERT (packedProductCan (a, b));
    GGML_ASSERT (epilogue.type == GGML_TYPE_F32);
    const int64_t m = a->ne[1];
    const int64_t resultElements = m * b->ne[1] * b->ne[2] * b->ne[3];
    ggml_tensor* sources[5] = { a, b, nullptr, nullptr, nullptr };
    int count = 2;
    if (epilogue.bias != nullptr)
    {
        const auto* bias = epilogue.bias;
        GGML_ASSERT (bias->type == GGML_TYPE_F32 && bias->ne[0] == m && bias->nb[0] == sizeof (float));
        GGML_ASSERT (b->ne[1] % bias->ne[1] == 0 && b->ne[2] % bias->ne[2] == 0 && b->ne[3] % bias->ne[3] == 0);
        sources[count++] = epilogue.bias;
    }
    if (epilogue.residual != nullptr)
    {
        const auto* residual = epilogue.residual;
        GGML_ASSERT (residual->type == GGML_TYPE_F32 && residual->nb[0] == sizeof (float) && residual->ne[0] == m
                     && ggml_nelements (residual) == resultElements);
        sources[count++] = epilogue.residual;
    }
    int word = TileEpilogue::wordOf (epilogue);
    if (norm.weight != nullptr)
    {
        const auto* weight = norm.weight;
        GGML_ASSERT (weight->type == GGML_TYPE_F32 && ggml_is_contiguous (weight) && ggml_nelements (weight) == a->ne[0]);
        GGML_ASSERT (norm.epsilon >= 0.0f);
        sources[count++] = norm.weight;
        word |= normBit;
    }
    auto* userData = userDataOf (word, norm.epsilon);
    auto* result = ggml_custom_4d (ctx, GGML_TYPE_F32, m, b->ne[1], b->ne[2], b->ne[3], sources, count,
                                   runPackedProduct, GGML_N_TASKS_MAX, userData);
    return ggml_set_name (result, "product");
}

} // namespace rvb
