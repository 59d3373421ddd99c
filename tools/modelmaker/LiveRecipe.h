#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modelmaker
{

struct TensorPlan;

/** What the model maker writes for the Live de-reverb ("rt.vxm"): the network's hyper-parameters,
    its band layout, how its weights are filled and the attributes it carries. The defaults are the
    full-size demo model. */
struct LiveRecipe
{
    std::string name = "Sonavel demo Live de-reverb";
    uint64_t seed = 1;
    bool identity = false;   // all weights 0; the filter passes frame f − L through and the gate is open
    int fftSize = 4096;
    int hopSize = 1024;
    int modelWidth = 256;
    int layers = 10;
    int heads = 8;
    int ffnFactor = 4;
    int timeContext = 32;
    int lookahead = 4;
    int taps = 5;
    int binFeatures = 24;
    int conditionWidth = 64;
    std::string smoothing = "0.03";
    bool conditioned = true;
    std::vector<int> bandWidths;   // bins per band, covering fftSize / 2 + 1; empty: demoLiveBands
    std::vector<std::string> strengths = { "0.3", "0.4", "1.0" };   // "low", "medium", "high"
    std::optional<std::string> xhigh = "1.3";
    /** Written after everything else: a value replaces or adds an attribute, nullopt leaves it out. */
    std::map<uint32_t, std::optional<std::string>> attributeOverrides;
};

/** The demo model's 24 bands over the 2049 bins of a 4096-point FFT, narrow at the bottom:
    8×16, 8×48, 4×128, 3×256 and 1×257 bins. Each band is a token of every layer, so the band count
    sets the network's cost: 24 keep a frame within a quarter of one core's time budget. */
std::vector<int> demoLiveBands();

/** The band widths a recipe writes: its own, or for an empty list the demo bands when the FFT size is
    4096 and one band over every bin otherwise. */
std::vector<int> liveBandWidths (const LiveRecipe& recipe);

/** Throws std::invalid_argument for values the tensor table cannot describe (sizes below 1, head width
    not dividing the model width); shapes the network itself refuses are written as asked, so that
    tests can make them. */
void checkLiveRecipe (const LiveRecipe& recipe);

/** Every tensor of the recipe's model in ascending id order, as the Live network reads them. */
std::vector<TensorPlan> planLiveTensors (const LiveRecipe& recipe);

/** The attribute text: keys 1 (= 3), 3, 4, 5, 7, 8, 14 to 25, 27 and, when given, 28, then the
    overrides; one "key value" line each, in key order. */
std::string liveAttributeText (const LiveRecipe& recipe);

} // namespace modelmaker
