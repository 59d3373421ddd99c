#pragma once

// The products one frame of the Live network runs, for the Live benchmarks' FLOP counts and peers.
#include "live/RtModel.h"

#include <algorithm>
#include <vector>

namespace benchlive
{

struct Product
{
    int M, N, K;
    bool transposed;   // C = A·Bᵀ (B has N rows of K) as the dense layers; else C = A·B
};

/** Every product one frame of the model runs, in the order it runs them, with full time caches. */
inline std::vector<Product> frameProducts (const rev::RtModel& m)
{
    const int B = m.bandCount, D = m.modelWidth, G = m.ffnFactor * D, d = m.headWidth, H = m.headCount;
    const int slots = m.timeContext;   // the full cache and the current frame
    std::vector<Product> products;
    for (const int width : m.bandWidths)
        products.push_back ({ 1, D, 4 * width + 2, true });
    for (int l = 0; l < m.layerCount; ++l)
    {
        products.push_back ({ B, 3 * D, D, true });
        for (int h = 0; h < H; ++h)
        {
            products.push_back ({ B, B, d, true });
            products.push_back ({ B, d, B, false });
        }
        products.push_back ({ B, D, D, true });
        products.push_back ({ B, G, D, true });
        products.push_back ({ B, D, G, true });
        products.push_back ({ B, 3 * D, D, true });
        for (int b = 0; b < B * H; ++b)
        {
            products.push_back ({ 1, slots, d, false });
            products.push_back ({ 1, d, slots, false });
        }
        products.push_back ({ B, D, D, true });
        products.push_back ({ B, G, D, true });
        products.push_back ({ B, D, G, true });
    }
    for (const int width : m.bandWidths)
        products.push_back ({ 1, m.binFeatures * width, D, true });
    for (int first = 0; first < m.binCount; first += rev::RtModel::binBlock)
    {
        const int rows = std::min (rev::RtModel::binBlock, m.binCount - first);
        products.push_back ({ rows, m.filterTaps * 4, m.binFeatures, true });
        products.push_back ({ rows, 1, m.binFeatures, true });
    }
    return products;
}

inline double multiplyAdds (const std::vector<Product>& products)
{
    double total = 0.0;
    for (const auto& p : products)
        total += static_cast<double> (p.M) * p.N * p.K;
    return total;
}

} // namespace benchlive
