/*
 * Derives a model's tensor table and attribute text from one recipe, without producing any weight
 * values. Both outputs take their band layout from the same function, so the tensor shapes and the
 * written band list agree. The check is a separate call that the planning code does not make
 * itself, so it belongs before planning.
 */
#include "tools/modelmaker/LiveRecipe.h"

#include "tools/modelmaker/TensorPlan.h"

#include <algorithm>
#include <stdexcept>

namespace modelmaker
{
namespace
{
    constexpr int channels = 2;

    // Uses two ids, the weights at id and the bias at id + 1, so callers must space their ids at
    // least two apart.
    void addLinear (std::vector<TensorPlan>& plan, uint32_t id, int out, int in)
    {
        plan.push_back ({ id, { out, in }, TensorPlan::Fill::weight, in });
        plan.push_back ({ id + 1, { out }, TensorPlan::Fill::bias });
    }

    std::string joined (const std::vector<int>& widths)
    {
        std::string text;
        for (const int w : widths)
        {
            if (! text.empty())
                text += ',';
            text += std::to_string (w);
        }
        return text;
    }
} // namespace

std::vector<int> demoLiveBands()
{
    std::vector<int> widths;
    // The counts add up to 24 bands and the bins to 128 + 384 + 512 + 768 + 257 = 2049, which is
    // 4096 / 2 + 1. A changed row must keep that sum.
    for (const auto& [count, bins] : { std::pair { 8, 16 }, { 8, 48 }, { 4, 128 }, { 3, 256 }, { 1, 257 } })
        widths.insert (widths.end(), static_cast<std::size_t> (count), bins);
    return widths;
}

std::vector<int> liveBandWidths (const LiveRecipe& recipe)
{
    if (! recipe.bandWidths.empty())
        return recipe.bandWidths;
    if (recipe.fftSize == 4096)
        return demoLiveBands();
    return { recipe.fftSize / 2 + 1 };
}

void checkLiveRecipe (const LiveRecipe& r)
{
    // The hop size, time context and lookahead are left out because no tensor shape depends on
    // them. This loop must come before the remainder below, which would divide by zero for 0
    // heads.
    for (const int value : { r.fftSize, r.modelWidth, r.layers, r.heads, r.ffnFactor, r.taps, r.binFeatures, r.conditionWidth })
        if (value < 1)
            throw std::invalid_argument ("every size of a Live model must be at least 1");
    if (r.modelWidth % r.heads != 0)
        throw std::invalid_argument ("the heads must divide the model width");
    for (const int w : liveBandWidths (r))
        if (w < 1)
            throw std::invalid_argument ("every band must hold at least one bin");
}

std::vector<TensorPlan> planLiveTensors (const LiveRecipe& r)
{
    using Fill = TensorPlan::Fill;
    std::vector<TensorPlan> plan;
    const int D = r.modelWidth, G = r.ffnFactor * r.modelWidth, E = r.binFeatures;

    const auto widths = liveBandWidths (r);
    for (std::size_t b = 0; b < widths.size(); ++b)
    {
        const int features = 2 * channels * widths[b];
        // Each band has 8 ids here and uses the first four, plus a pair in the 0x1030000 range.
        // Band 1 takes 0x1020008 to 0x102000b and 0x1030002 to 0x1030003. With 16 bins it has 64
        // features, and its first linear takes 66 inputs.
        const auto base = static_cast<uint32_t> (0x1020000 + 8 * b);
        plan.push_back ({ base, { features }, Fill::gain });
        plan.push_back ({ base + 1, { features }, Fill::bias });
        addLinear (plan, base + 2, D, features + 2);
        addLinear (plan, static_cast<uint32_t> (0x1030000 + 2 * b), E * widths[b], D);
    }

    for (int l = 0; l < r.layers; ++l)
    {
        // A layer has 64 ids and uses 24: four gain and bias pairs at 0 to 7, then eight linears
        // at 8 to 23. Layer 1 starts at 0x1010040.
        const auto base = static_cast<uint32_t> (0x1010000 + 64 * l);
        for (uint32_t k = 0; k < 8; ++k)
            plan.push_back ({ base + k, { D }, k % 2 == 0 ? Fill::gain : Fill::bias });
        const int shapes[8][2] = { { 3 * D, D }, { D, D }, { G, D }, { D, G }, { 3 * D, D }, { D, D }, { G, D }, { D, G } };
        for (uint32_t i = 0; i < 8; ++i)
            addLinear (plan, base + 8 + 2 * i, shapes[i][0], shapes[i][1]);
    }

    plan.push_back ({ 0x1000030, { D }, Fill::gain });
    plan.push_back ({ 0x1000031, { D }, Fill::bias });
    // These two weight and bias pairs are written out because their biases need fills of their
    // own, which addLinear cannot give. The defaults make 5 * 2 * 2 = 20 filter outputs.
    plan.push_back ({ 0x1000010, { r.taps * channels * 2, E }, Fill::weight, E });
    plan.push_back ({ 0x1000011, { r.taps * channels * 2 }, Fill::filterBias, 1, 0, channels });
    plan.push_back ({ 0x1000012, { 1, E }, Fill::weight, E });
    plan.push_back ({ 0x1000013, { 1 }, Fill::gateBias });
    if (r.conditioned)
    {
        addLinear (plan, 0x1000020, r.conditionWidth, 4);
        for (int i = 0; i < 2 * r.layers; ++i)
            addLinear (plan, static_cast<uint32_t> (0x1000100 + 2 * i), 2 * D, r.conditionWidth);
    }

    // The blocks above are added out of id order, bands first, so the ascending order comes from
    // this sort alone.
    std::sort (plan.begin(), plan.end(), [] (const auto& a, const auto& b) { return a.id < b.id; });
    return plan;
}

std::string liveAttributeText (const LiveRecipe& r)
{
    // The strengths are copied as text, and at() throws std::out_of_range when the recipe holds
    // fewer than three.
    std::map<uint32_t, std::string> attributes = {
        { 1, "3" },
        { 3, std::to_string (r.modelWidth) },
        { 4, std::to_string (r.layers) },
        { 5, std::to_string (r.heads) },
        { 7, std::to_string (r.fftSize) },
        { 8, std::to_string (r.hopSize) },
        { 14, r.strengths.at (0) },
        { 15, r.strengths.at (1) },
        { 16, r.strengths.at (2) },
        { 17, std::to_string (channels) },
        { 18, std::to_string (r.ffnFactor) },
        { 19, std::to_string (r.timeContext) },
        { 20, std::to_string (r.lookahead) },
        { 21, std::to_string (r.taps) },
        { 22, std::to_string (r.binFeatures) },
        { 23, std::to_string (r.conditionWidth) },
        { 24, r.smoothing },
        { 25, r.conditioned ? "1" : "0" },
        { 27, joined (liveBandWidths (r)) },
    };
    if (r.xhigh)
        attributes[28] = *r.xhigh;
    return attributeLines (std::move (attributes), r.attributeOverrides);
}

} // namespace modelmaker
