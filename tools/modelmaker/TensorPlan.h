#pragma once

#include "tools/modelmaker/Recipe.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modelmaker
{

/** One tensor the maker writes: its id and manifest dims (outermost first) as the band-split
    network reads them, and how its values are made. */
struct TensorPlan
{
    enum class Fill
    {
        gain,         // RMS-norm gains: near 1 (0 in the identity variant)
        weight,       // uniform in ±sqrt(3 / fanIn), so a layer keeps its input's scale (0 in identity)
        bias,         // small, uniform in ±0.02 (0 in identity)
        outputBias,   // a mask estimator's output bias: w value then w gate values per band
        filterBias,   // the Live filter head's bias: in the identity variant 1 + 0i at tap 0, per channel
        gateBias,     // the Live gate head's bias: in the identity variant a gate that is open
    };

    uint32_t id = 0;
    std::vector<int64_t> dims;
    Fill fill = Fill::weight;
    int fanIn = 1;        // inputs per output, for Fill::weight
    int output = 0;       // mask estimator, for Fill::outputBias
    int width = 0;        // features per band (4 per bin) for Fill::outputBias; channels for Fill::filterBias

    int64_t count() const;
};

/** Every tensor of the recipe's model, in ascending id order:
    - 16 [256] final norm gain;
    - conditioned models: 32 [64, 4] and 33 [64], and for each block c = 2 × layer + (0 time, 1
      frequency) 256 + 2c [512, 64] and 257 + 2c [512];
    - each block at base = 0x10000 + 32 × layer + 16 × (0 time, 1 frequency): base + 0 [256],
      + 2 [1536, 256], + 4 [heads, 256], + 5 [heads], + 6 [256, 512], + 8 [256], + 10 [1024, 256],
      + 11 [1024], + 12 [256, 1024], + 13 [256];
    - each band group g of n bands of w = 4 × bins features: 0x20000 + 8g [n, w, 256],
      + 1 [n, 256], + 2 [n, w];
    - each output m and group g: 0x30000 + 256m + 8g [n, 256, 1024], + 1 [n, 1024],
      + 2 [n, 1024, 2w], + 3 [n, 2w].
    The recipe must have passed checkRecipe. */
std::vector<TensorPlan> planTensors (const Recipe& recipe);

/** The attribute text: keys 1, 3 to 12, the strength positions, then the overrides; one
    "key value" line each, in key order. */
std::string attributeText (const Recipe& recipe);

/** The attribute text of `attributes` after `overrides` (a value replaces or adds an attribute,
    nullopt leaves it out): one "key value" line each, in key order. */
std::string attributeLines (std::map<uint32_t, std::string> attributes,
                            const std::map<uint32_t, std::optional<std::string>>& overrides);

/** How a model's values are made: the seed, the identity variant and a scale for seeded weights. */
struct FillRule
{
    uint64_t seed = 1;
    bool identity = false;
    float weightScale = 1.0f;
};

/** Fills `out` with `count` values of `tensor` starting at its element `first`. The values depend
    only on the seed, the tensor and the element, never on how the tensor is cut into pieces. */
void fillValues (const FillRule& rule, const TensorPlan& tensor, int64_t first, int64_t count, float* out);

/** The same for a band-split recipe. */
void fillValues (const Recipe& recipe, const TensorPlan& tensor, int64_t first, int64_t count, float* out);

} // namespace modelmaker
