#include "rvb/net/PackedProduct.h"

#include "rvb/net/SharedWork.h"
#include "rvb/net/VectorKernels.h"

#include <algorithm>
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
constexpr int64_t piece = 16 * columnRows;  // columns a thread takes at a time

/** a[k, m] of one batch, packed as panels [k][panelWidth] (outputs past m are zero). */
void packPanels (std::vector<float>& packed, const ggml_tensor* a, int64_t i2, int64_t i3)
{
    const int64_t k = a->ne[0], m = a->ne[1];
    const int64_t panels = (m + panelWidth - 1) / panelWidth;
    if (static_cast<int64_t> (packed.size()) < panels * panelWidth * k)
        packed.resize (static_cast<size_t> (panels * panelWidth * k));
    const char* base = static_cast<const char*> (a->data) + i2 * a->nb[2] + i3 * a->nb[3];
    for (int64_t row = 0; row < panels * panelWidth; ++row)
    {
        float* column = packed.data() + (row / panelWidth) * panelWidth * k + row % panelWidth;
        if (row < m)
        {
            const auto* weights = reinterpret_cast<const float*> (base + row * a->nb[1]);
            for (int64_t i = 0; i < k; ++i)
                column[i * panelWidth] = weights[i];
        }
        else
            for (int64_t i = 0; i < k; ++i)
                column[i * panelWidth] = 0.0f;
    }
}

/** One thread's packed panels, kept between graphs (the graph's threads live as long as the program). */
std::vector<float>& threadPanels()
{
    thread_local std::vector<float> panels;
    return panels;
}

/** One kernel call: R columns by one panel over inner values [from, from + count) of k. */
struct PanelStep
{
    float* out;
    int64_t outStride;
    const float* columns;
    int64_t columnStride;
    const float* panel;
    int64_t width;  // outputs of the panel that exist
    int64_t from, count;
};

template <int R>
void multiplyPanel (const PanelStep& s)
{
    const bool accumulate = s.from > 0;
    const float* columns = s.columns + s.from;
    const float* panel = s.panel + s.from * panelWidth;
    if (s.width == panelWidth)
        return rowProduct<panelVectors, R> (s.out, s.outStride, nullptr, columns, s.columnStride, panel, panelWidth,
                                            s.count, accumulate);
    // The last panel of outputs is cut short: the kernel works on whole vectors.
    float tile[R * panelWidth];
    for (int r = 0; r < R; ++r)
        std::copy_n (s.out + r * s.outStride, accumulate ? s.width : 0, tile + r * panelWidth);
    rowProduct<panelVectors, R> (tile, panelWidth, nullptr, columns, s.columnStride, panel, panelWidth, s.count,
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

/** Columns [first, last) of one batch (i12, i13) of b, against the packed panels of a. */
void multiplyColumns (ggml_tensor* dst, const float* panels, int64_t i12, int64_t i13, int64_t first, int64_t last)
{
    const ggml_tensor* a = dst->src[0];
    const ggml_tensor* b = dst->src[1];
    const int64_t k = a->ne[0], m = a->ne[1];
    const int64_t columnStride = static_cast<int64_t> (b->nb[1] / sizeof (float));
    const int64_t outStride = static_cast<int64_t> (dst->nb[1] / sizeof (float));
    const char* bBase = static_cast<const char*> (b->data) + i12 * b->nb[2] + i13 * b->nb[3];
    char* outBase = static_cast<char*> (dst->data) + i12 * dst->nb[2] + i13 * dst->nb[3];
    const int64_t blockOutputs = std::max<int64_t> (panelWidth, panelBlockBytes / (k * sizeof (float)) / panelWidth
                                                                    * panelWidth);
    for (int64_t blockStart = 0; blockStart < m; blockStart += blockOutputs)
    {
        const int64_t blockEnd = std::min (m, blockStart + blockOutputs);
        for (int64_t c = first; c < last; c += columnRows)
        {
            const int64_t rows = std::min<int64_t> (columnRows, last - c);
            const auto* columns = reinterpret_cast<const float*> (bBase + c * b->nb[1]);
            auto* out = reinterpret_cast<float*> (outBase + c * dst->nb[1]);
            for (int64_t from = 0; from < k; from += innerBlock)
                for (int64_t o = blockStart; o < blockEnd; o += panelWidth)
                    multiplyRows (rows, { out + o, outStride, columns, columnStride, panels + o * k,
                                          std::min (panelWidth, m - o), from, std::min (innerBlock, k - from) });
        }
    }
}

void runPackedProduct (ggml_tensor* dst, int, int nth, void*)
{
    const ggml_tensor* a = dst->src[0];
    const ggml_tensor* b = dst->src[1];
    const int64_t n = b->ne[1], batches = b->ne[2] * b->ne[3];
    const int64_t ratio2 = b->ne[2] / a->ne[2], ratio3 = b->ne[3] / a->ne[3];
    const int64_t piecesPerBatch = (n + piece - 1) / piece;
    auto& panels = threadPanels();
    const void* packed = nullptr;
    SharedWork work (dst, nth);
    for (int64_t item = work.take(); item < piecesPerBatch * batches; item = work.take())
    {
        const int64_t batch = item / piecesPerBatch, first = item % piecesPerBatch * piece;
        const int64_t i12 = batch % b->ne[2], i13 = batch / b->ne[2];
        const int64_t i2 = i12 / ratio2, i3 = i13 / ratio3;
        const void* weights = static_cast<const char*> (a->data) + i2 * a->nb[2] + i3 * a->nb[3];
        if (weights != packed)
        {
            packPanels (panels, a, i2, i3);
            packed = weights;
        }
        multiplyColumns (dst, panels.data(), i12, i13, first, std::min (n, first + piece));
    }
}

bool hasFloatRows (const ggml_tensor* t)
{
    return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof (float);
}
} // namespace

bool packedProductTakes (const ggml_tensor* a, const ggml_tensor* b)
{
    return hasFloatRows (a) && hasFloatRows (b) && a->ne[0] == b->ne[0] && b->ne[2] % a->ne[2] == 0
        && b->ne[3] % a->ne[3] == 0 && a->ne[1] >= panelWidth;
}

ggml_tensor* packedProduct (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (packedProductTakes (a, b));
    ggml_tensor* sources[] = { a, b };
    auto* result = ggml_custom_4d (ctx, GGML_TYPE_F32, a->ne[1], b->ne[1], b->ne[2], b->ne[3], sources, 2,
                                   runPackedProduct, GGML_N_TASKS_MAX, nullptr);
    return ggml_set_name (result, "product");
}

} // namespace rvb
