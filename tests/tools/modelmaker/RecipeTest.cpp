/*
 * Tests the rules a Recipe must meet before a model can be made from it, and the text form of its
 * band list. The standard recipes have to pass checkRecipe, and a table of small edits to the
 * separator recipe shows where each rule starts to refuse. The last test feeds parseBands good and
 * malformed lists. No files are written.
 */
#include "tools/modelmaker/Recipe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <stdexcept>

using modelmaker::Recipe;

namespace
{
// Turns the outcome of checkRecipe into text: the message of a refusal, or empty text for an
// accepted recipe. Other exception types pass through and fail the calling test.
std::string refusalOf (const Recipe& recipe)
{
    try
    {
        modelmaker::checkRecipe (recipe);
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return {};
}

// Adds bands x bins over the groups: { 24, 2 } and { 12, 4 } give 48 + 48 = 96.
int binsOf (const std::vector<Recipe::BandGroup>& groups)
{
    return std::accumulate (groups.begin(), groups.end(), 0, [] (int sum, const auto& g) { return sum + g.bands * g.bins; });
}
} // namespace

TEST (Recipe, StandardModelsKeepToTheNetworksShapeRules)
{
    for (const auto& recipe : { modelmaker::separatorRecipe(), modelmaker::dereverbRecipe() })
    {
        SCOPED_TRACE (recipe.name);
        EXPECT_EQ (refusalOf (recipe), "");
        EXPECT_EQ (binsOf (recipe.bandGroups), 1025);
    }
    int bands = 0;
    for (const auto& g : modelmaker::standardBands())
        bands += g.bands;
    // 24 + 12 + 8 + 8 + 8 + 1 + 1 bands. The bin sum above wouldn't notice a regrouping, such as
    // two bands merged into one of double width.
    EXPECT_EQ (bands, 62);
    EXPECT_EQ (modelmaker::separatorRecipe().outputs, 6);
    // This is 1150 x 512; the dereverb window below is 510 x 512, so both meet the multiple-of-512
    // rule.
    EXPECT_EQ (modelmaker::separatorRecipe().chunk, 588800);
    EXPECT_EQ (modelmaker::dereverbRecipe().outputs, 2);
    EXPECT_EQ (modelmaker::dereverbRecipe().chunk, 261120);
}

TEST (Recipe, RefusesWhatTheNetworkWouldRefuse)
{
    struct Case { const char* name; std::function<void (Recipe&)> change; const char* refusal; };
    // An empty refusal marks a recipe that must pass. Rows are built to break one rule at a time:
    // 32 groups of 32 bins plus one of 1 still make 1025, so just the count of 33 is wrong, and
    // 512 heads of width 1 do multiply to 512, leaving the odd width.
    const Case cases[] = {
        { "4 heads of 128", [] (Recipe& r) { r.heads = 4; r.headDim = 128; }, "" },
        { "16 heads of 32", [] (Recipe& r) { r.heads = 16; r.headDim = 32; }, "" },
        { "no layers", [] (Recipe& r) { r.depth = 0; }, "" },
        { "smallest window", [] (Recipe& r) { r.chunk = 512; }, "" },
        { "one output", [] (Recipe& r) { r.outputs = 1; }, "" },
        { "one band", [] (Recipe& r) { r.bandGroups = { { 1, 1025 } }; }, "" },
        { "negative depth", [] (Recipe& r) { r.depth = -1; }, "depth must be 0 to 128" },
        { "too deep", [] (Recipe& r) { r.depth = 129; }, "depth must be 0 to 128" },
        { "heads times width not 512", [] (Recipe& r) { r.heads = 8; r.headDim = 32; }, "heads × head width must be 512" },
        { "odd head width", [] (Recipe& r) { r.heads = 512; r.headDim = 1; }, "with an even head width" },
        { "no heads", [] (Recipe& r) { r.heads = 0; }, "heads × head width" },
        { "window of 0", [] (Recipe& r) { r.chunk = 0; }, "positive multiple of 512" },
        { "window of 1000", [] (Recipe& r) { r.chunk = 1000; }, "positive multiple of 512, not 1000" },
        { "no outputs", [] (Recipe& r) { r.outputs = 0; }, "outputs must be 1 to 64" },
        { "65 outputs", [] (Recipe& r) { r.outputs = 65; }, "outputs must be 1 to 64" },
        { "no band groups", [] (Recipe& r) { r.bandGroups.clear(); }, "1 to 32 band groups" },
        { "33 band groups", [] (Recipe& r) { r.bandGroups.assign (32, { 1, 32 }); r.bandGroups.push_back ({ 1, 1 }); },
          "1 to 32 band groups, not 33" },
        { "bands short of the spectrum", [] (Recipe& r) { r.bandGroups = { { 1, 1024 } }; }, "cover 1024 bins" },
        { "bands past the spectrum", [] (Recipe& r) { r.bandGroups = { { 2, 1025 } }; }, "cover 2050 bins" },
        { "group without bands", [] (Recipe& r) { r.bandGroups = { { 0, 5 }, { 1, 1025 } }; }, "at least one band" },
        { "overlap 0", [] (Recipe& r) { r.overlap = 0; }, "overlap and batch" },
        { "batch 0", [] (Recipe& r) { r.batch = 0; }, "overlap and batch" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh recipe for each row, so one row's change can't cause the next one's refusal.
        auto recipe = modelmaker::separatorRecipe();
        c.change (recipe);
        // Empty text is contained in any message, so HasSubstr would accept a refusal here; the
        // passing rows need an exact comparison.
        if (std::string (c.refusal).empty())
        {
            EXPECT_EQ (refusalOf (recipe), "");
        }
        else
        {
            EXPECT_THAT (refusalOf (recipe), testing::HasSubstr (c.refusal));
        }
    }
}

TEST (Recipe, ParsesBandLists)
{
    struct Case { const char* text; std::vector<Recipe::BandGroup> groups; };
    const Case cases[] = {
        { "1x1025", { { 1, 1025 } } },
        { "24x2,12x4", { { 24, 2 }, { 12, 4 } } },
        { "24x2,12x4,8x12,8x24,8x48,1x128,1x129", modelmaker::standardBands() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (modelmaker::parseBands (c.text), c.groups);
    }
    // Each of these must throw rather than give a partial list: missing numbers, stray commas,
    // zero or negative counts, a third factor, and spaces.
    for (const char* bad : { "", "x", "2x", "x2", "ax2", "2x2,", ",2x2", "2x0", "0x2", "-1x2", "2x2x2", "2 x2", "2x2 " })
    {
        SCOPED_TRACE (bad);
        EXPECT_THROW (modelmaker::parseBands (bad), std::invalid_argument);
    }
}
