/*
 * Lays out the tensors of a band-split model, writes attributes as text and computes the value of
 * any element on demand. planTensors fixes ids, shapes and fill kinds; fillValues later needs only
 * one of those entries and a FillRule. No state passes from one call to the next: a seeded value
 * is a hash of the seed, the tensor id and the element index, which is what lets a caller cut a
 * tensor anywhere and fill the pieces in any order.
 */
#include "tools/modelmaker/TensorPlan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace modelmaker
{
namespace
{
    /** SplitMix64: a small, well-mixed generator whose output is the same on every platform
        (unlike the standard distributions), so a seed names the same model everywhere. */
    uint64_t mix (uint64_t x)
    {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    /** Uniform in [-1, 1), from the element's own position, so any slice can be made alone. */
    float uniform (uint64_t tensorKey, int64_t element)
    {
        // The index is mixed on its own first. With a plain XOR, two tensors whose keys differ
        // only in their low bits would hold the same values in another order.
        const auto x = mix (tensorKey ^ mix (static_cast<uint64_t> (element)));
        // The top 24 bits give 0 to 16777215, and times 2^-23 that is 0 to just under 2, so
        // results run from -1 to 1 - 2^-23. Each such value fits a float exactly, so the cast
        // cannot round up to 1.
        return static_cast<float> (static_cast<double> (x >> 40) * 0x1.0p-23 - 1.0);
    }

    // Identity variant: the gate bias that makes sigmoid exactly 1 in 32-bit and 16-bit floats.
    constexpr float openGate = 40.0f;
    // The Live gate: a sigmoid of exactly 1 in 32-bit floats.
    constexpr float liveOpenGate = 30.0f;

    // Appends the ten tensors of one block, which uses ids up to base + 13; blocks lie 16 apart
    // and so never meet. The matrices here are stored outputs first, so each weight's fan-in is
    // its last dim.
    void addBlock (std::vector<TensorPlan>& plan, uint32_t base, int heads)
    {
        using Fill = TensorPlan::Fill;
        plan.push_back ({ base + 0, { modelWidth }, Fill::gain });
        plan.push_back ({ base + 2, { 1536, modelWidth }, Fill::weight, modelWidth });
        plan.push_back ({ base + 4, { heads, modelWidth }, Fill::weight, modelWidth });
        plan.push_back ({ base + 5, { heads }, Fill::bias });
        plan.push_back ({ base + 6, { modelWidth, 512 }, Fill::weight, 512 });
        plan.push_back ({ base + 8, { modelWidth }, Fill::gain });
        plan.push_back ({ base + 10, { hiddenWidth, modelWidth }, Fill::weight, modelWidth });
        plan.push_back ({ base + 11, { hiddenWidth }, Fill::bias });
        plan.push_back ({ base + 12, { modelWidth, hiddenWidth }, Fill::weight, hiddenWidth });
        plan.push_back ({ base + 13, { modelWidth }, Fill::bias });
    }
} // namespace

int64_t TensorPlan::count() const
{
    // Starting from 1, a tensor without dims counts as one element.
    int64_t product = 1;
    for (const auto d : dims)
        product *= d;
    return product;
}

std::vector<TensorPlan> planTensors (const Recipe& recipe)
{
    using Fill = TensorPlan::Fill;
    std::vector<TensorPlan> plan;
    const int blocks = 2 * recipe.depth;

    plan.push_back ({ 16, { modelWidth }, Fill::gain });
    if (recipe.conditioned)
    {
        plan.push_back ({ 32, { conditionUnits, 4 }, Fill::weight, 4 });
        plan.push_back ({ 33, { conditionUnits }, Fill::bias });
        for (int c = 0; c < blocks; ++c)
        {
            // Block 5, the frequency block of layer 2, gets 266 and 267. At the 128 layers
            // checkRecipe allows, the last pair is 766 and 767, well below the blocks at 0x10000.
            const auto id = static_cast<uint32_t> (256 + 2 * c);
            plan.push_back ({ id, { 2 * modelWidth, conditionUnits }, Fill::weight, conditionUnits });
            plan.push_back ({ id + 1, { 2 * modelWidth }, Fill::bias });
        }
    }
    for (int layer = 0; layer < recipe.depth; ++layer)
        for (int side = 0; side < 2; ++side)
            addBlock (plan, static_cast<uint32_t> (0x10000 + 32 * layer + 16 * side), recipe.heads);

    for (size_t g = 0; g < recipe.bandGroups.size(); ++g)
    {
        const int n = recipe.bandGroups[g].bands;
        const int w = 4 * recipe.bandGroups[g].bins;
        const auto id = static_cast<uint32_t> (0x20000 + 8 * g);
        // Per-band matrices are stored inputs first, unlike those of addBlock, so the fan-in is
        // the middle dim. The group 24x2 has n = 24 and w = 8, which makes this [24, 8, 256] with
        // a fan-in of 8.
        plan.push_back ({ id, { n, w, modelWidth }, Fill::weight, w });
        plan.push_back ({ id + 1, { n, modelWidth }, Fill::bias });
        plan.push_back ({ id + 2, { n, w }, Fill::gain });
    }
    for (int m = 0; m < recipe.outputs; ++m)
        for (size_t g = 0; g < recipe.bandGroups.size(); ++g)
        {
            const int n = recipe.bandGroups[g].bands;
            const int w = 4 * recipe.bandGroups[g].bins;
            const auto id = static_cast<uint32_t> (0x30000 + 256 * m + 8 * g);
            plan.push_back ({ id, { n, modelWidth, hiddenWidth }, Fill::weight, modelWidth });
            plan.push_back ({ id + 1, { n, hiddenWidth }, Fill::bias });
            plan.push_back ({ id + 2, { n, hiddenWidth, 2 * w }, Fill::weight, hiddenWidth });
            // The 1 only fills the fan-in's place, which this kind of fill doesn't read; the
            // output number and w after it are what the identity variant needs.
            plan.push_back ({ id + 3, { n, 2 * w }, Fill::outputBias, 1, m, w });
        }

    // The payload is written in plan order, so this order also decides each tensor's offset in the
    // file.
    std::sort (plan.begin(), plan.end(), [] (const auto& a, const auto& b) { return a.id < b.id; });
    return plan;
}

std::string attributeText (const Recipe& recipe)
{
    // A map keyed by number puts 9 before 10, where sorting the finished lines as text would not.
    std::map<uint32_t, std::string> attributes = {
        { 1, std::to_string (recipe.variant) },
        { 3, std::to_string (modelWidth) },
        { 4, std::to_string (recipe.depth) },
        { 5, std::to_string (recipe.heads) },
        { 6, std::to_string (recipe.headDim) },
        { 7, "2048" },
        { 8, "512" },
        { 9, std::to_string (recipe.chunk) },
        { 10, std::to_string (recipe.overlap) },
        { 11, std::to_string (recipe.batch) },
        { 12, recipe.conditioned ? "1" : "0" },
    };
    for (const auto& [key, value] : recipe.strengthPositions)
        attributes[key] = value;
    return attributeLines (std::move (attributes), recipe.attributeOverrides);
}

std::string attributeLines (std::map<uint32_t, std::string> attributes,
                            const std::map<uint32_t, std::optional<std::string>>& overrides)
{
    // Overriding 9 with "512000" and 12 with nullopt changes the one line and drops the other.
    // Erasing a key that isn't there does nothing.
    for (const auto& [key, value] : overrides)
    {
        if (value)
            attributes[key] = *value;
        else
            attributes.erase (key);
    }

    std::string text;
    for (const auto& [key, value] : attributes)
        text += std::to_string (key) + " " + value + "\n";
    return text;
}

void fillValues (const FillRule& rule, const TensorPlan& tensor, int64_t first, int64_t count, float* out)
{
    using Fill = TensorPlan::Fill;
    // The constant keeps small seeds apart from tensor ids. Without it, seed 16 and tensor 16
    // would hash alike and cancel to a key of 0, just as seed 32 and tensor 32 would.
    const uint64_t key = mix (rule.seed) ^ mix (0x5EED0000ull + tensor.id);

    if (tensor.fill == Fill::outputBias)
    {
        // Per band: w values (4 per bin: left re, left im, right re, right im), then w gates.
        const int64_t w = tensor.width;
        for (int64_t i = 0; i < count; ++i)
        {
            // A piece may start in the middle of a band, so `first` is added before the remainder
            // is taken. With w = 8, element 21 has j = 5, an imaginary part, and element 26 has j
            // = 10, a gate. The width must be positive, or this divides by zero.
            const int64_t j = (first + i) % (2 * w);
            if (! rule.identity)
                out[i] = 0.02f * uniform (key, first + i);
            else if (tensor.output != 0)
                out[i] = 0.0f;
            else if (j < w)
                out[i] = j % 2 == 0 ? 1.0f : 0.0f;   // mask 1 + 0i for both channels
            else
                out[i] = openGate;
        }
        return;
    }
    if (rule.identity)
    {
        for (int64_t i = 0; i < count; ++i)
        {
            // Tap 0 fills the first 2 × width elements, so with two channels elements 0 to 3
            // become 1, 0, 1, 0 and all later ones 0. This index is not wrapped per band as above.
            const int64_t j = first + i;
            // Filter coefficients lie as (tap × channels + channel) × 2 + (0 real, 1 imaginary).
            if (tensor.fill == Fill::filterBias)
                out[i] = j < 2 * tensor.width && j % 2 == 0 ? 1.0f : 0.0f;
            else
                out[i] = tensor.fill == Fill::gateBias ? liveOpenGate : 0.0f;
        }
        return;
    }
    // Uniform values in ±s have a variance of s² / 3, so s = sqrt(3 / fanIn) gives each weight 1 /
    // fanIn and a sum over that many unit-variance inputs a variance of 1. A fan-in of 256 gives
    // ±0.108, one of 1024 ±0.054. The rule's scale touches weights only; gains land in 0.95 to
    // 1.05, and other kinds in ±0.02.
    const float scale = tensor.fill == Fill::gain   ? 0.05f
                      : tensor.fill == Fill::weight ? rule.weightScale * static_cast<float> (std::sqrt (3.0 / tensor.fanIn))
                                                     : 0.02f;
    const float offset = tensor.fill == Fill::gain ? 1.0f : 0.0f;
    for (int64_t i = 0; i < count; ++i)
        out[i] = offset + scale * uniform (key, first + i);
}

void fillValues (const Recipe& recipe, const TensorPlan& tensor, int64_t first, int64_t count, float* out)
{
    // The scale of 1 matches what writeModel passes, so these are the values its files hold.
    fillValues (FillRule { recipe.seed, recipe.identity, 1.0f }, tensor, first, count, out);
}

} // namespace modelmaker
