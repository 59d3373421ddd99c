#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modelmaker
{

/** What the model maker writes: the hyper-parameters of one band-split network model, how its
    weights are filled and the attributes it carries.

    The shape rules are the network's own: model width 256, heads × head width 512 (head width even,
    as rotary positions turn pairs), FFT size 2048 and hop 512, a window length that is a positive
    multiple of 512, and band groups whose bins tile the 1025 bins of a 2048-point FFT. */
struct Recipe
{
    /** A run of `bands` consecutive bands of `bins` frequency bins each; one tensor group. */
    struct BandGroup
    {
        int bands = 0;
        int bins = 0;
        bool operator== (const BandGroup&) const = default;
    };

    std::string name;                 // the model's own name, stored in the file
    uint64_t seed = 1;                // same seed and recipe, same file
    bool identity = false;            // all weights 0; the first output's masks pass the input through
    int depth = 12;                   // layers, each a time block and a frequency block
    int heads = 8;
    int headDim = 64;
    int chunk = 588800;               // window length in samples
    int outputs = 6;                  // mask estimators
    std::vector<BandGroup> bandGroups;
    bool conditioned = false;         // takes a strength condition
    int variant = 0;                  // 2: quiet windows are passed through without running
    int overlap = 4;
    int batch = 4;
    /** De-reverb strength positions, keys 14, 15, 16 and 28 ("low" to "xhigh"); empty for none. */
    std::vector<std::pair<uint32_t, std::string>> strengthPositions;
    /** Written after everything else: a value replaces or adds an attribute, nullopt leaves it out. */
    std::map<uint32_t, std::optional<std::string>> attributeOverrides;
};

constexpr int modelWidth = 256;
constexpr int hiddenWidth = 1024;        // feed-forward and mask-estimator hidden units
constexpr int conditionUnits = 64;
constexpr int spectrumBins = 1025;

/** 62 bands in 7 groups, narrow at the bottom of the spectrum and wide at the top:
    24×2, 12×4, 8×12, 8×24, 8×48, 1×128 and 1×129 bins. */
std::vector<Recipe::BandGroup> standardBands();

/** The separator: six outputs in part order, a 588800-sample window, no strength condition. */
Recipe separatorRecipe();

/** The de-reverb network: two outputs (dry first), a 261120-sample window, conditioned on the
    strength, quiet windows passed through, and the four strength positions. */
Recipe dereverbRecipe();

/** Throws std::invalid_argument naming the first value the network would refuse (or that the
    tensor ids cannot hold). */
void checkRecipe (const Recipe& recipe);

/** Band groups from text such as "24x2,12x4,1x129": groups of COUNTxBINS separated by commas.
    Throws std::invalid_argument on anything else. */
std::vector<Recipe::BandGroup> parseBands (const std::string& text);

} // namespace modelmaker
