/*
 * Supplies two ready-made recipes, reads band lists from text and tests a finished recipe against
 * the limits set by the tensor ids and the network's shapes. parseBands judges only the form of
 * the text; whether the bands cover the spectrum is left to checkRecipe, which has to run before
 * tensors are planned. A refused value leaves as std::invalid_argument through refuse.
 */
#include "tools/modelmaker/Recipe.h"

#include <charconv>
#include <stdexcept>

namespace modelmaker
{
namespace
{
    [[noreturn]] void refuse (const std::string& message)
    {
        throw std::invalid_argument (message);
    }

    // The whole item must be a number: from_chars skips no spaces and reports overflow as an
    // error, and the test of `end` catches leftovers, so " 24", "24a", "" and "0" are all refused.
    // `whole` is the full list, needed only for the message.
    int parsePositive (std::string_view text, const std::string& whole)
    {
        int value = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 1)
            refuse ("bad band list \"" + whole + "\": expected groups such as 24x2,12x4");
        return value;
    }
} // namespace

std::vector<Recipe::BandGroup> standardBands()
{
    // The bins add up to 48 + 48 + 96 + 192 + 384 + 128 + 129 = 1025, the sum checkRecipe demands.
    return { { 24, 2 }, { 12, 4 }, { 8, 12 }, { 8, 24 }, { 8, 48 }, { 1, 128 }, { 1, 129 } };
}

Recipe separatorRecipe()
{
    Recipe recipe;
    recipe.name = "Sonavel demo separator";
    recipe.bandGroups = standardBands();
    return recipe;
}

Recipe dereverbRecipe()
{
    Recipe recipe;
    recipe.name = "Sonavel demo de-reverb";
    // 510 hops of 512 samples.
    recipe.chunk = 261120;
    recipe.outputs = 2;
    recipe.bandGroups = standardBands();
    recipe.conditioned = true;
    recipe.variant = 2;
    recipe.strengthPositions = { { 14, "0.25" }, { 15, "0.5" }, { 16, "0.75" }, { 28, "1" } };
    return recipe;
}

void checkRecipe (const Recipe& recipe)
{
    // Layer ids are 0x10000 + 32 × layer + up to 29 and must stay below the band ids at 0x20000;
    // the network also holds at most 4096 weight tensors. 128 layers keeps well inside both.
    if (recipe.depth < 0 || recipe.depth > 128)
        refuse ("depth must be 0 to 128, not " + std::to_string (recipe.depth));
    // The signs are tested before the product, because -8 × -64 is 512 as well. 8 × 64 and 16 × 32
    // pass; 512 × 1 fails on its width.
    if (recipe.heads < 1 || recipe.headDim < 2 || recipe.headDim % 2 != 0 || recipe.heads * recipe.headDim != 512)
        refuse ("heads × head width must be 512 with an even head width, not " + std::to_string (recipe.heads)
                + " × " + std::to_string (recipe.headDim));
    if (recipe.chunk < 1 || recipe.chunk % 512 != 0)
        refuse ("the window length must be a positive multiple of 512, not " + std::to_string (recipe.chunk));
    // Each output's ids span 256 (0x30000 + 256 × output + 8 × group + 3).
    if (recipe.outputs < 1 || recipe.outputs > 64)
        refuse ("outputs must be 1 to 64, not " + std::to_string (recipe.outputs));
    // 32 groups is what an output's span of 256 ids can hold: the last group's highest id is 8 ×
    // 31 + 3 = 251 past the output's first.
    if (recipe.bandGroups.empty() || recipe.bandGroups.size() > 32)
        refuse ("there must be 1 to 32 band groups, not " + std::to_string (recipe.bandGroups.size()));
    int64_t bins = 0;
    for (const auto& group : recipe.bandGroups)
    {
        if (group.bands < 1 || group.bins < 1)
            refuse ("every band group needs at least one band of at least one bin");
        // Widened before multiplying, since 65536 bands of 65536 bins would overflow an int.
        bins += int64_t { group.bands } * group.bins;
    }
    if (bins != spectrumBins)
        refuse ("the bands cover " + std::to_string (bins) + " bins; they must cover " + std::to_string (spectrumBins));
    if (recipe.overlap < 1 || recipe.batch < 1)
        refuse ("overlap and batch must be at least 1");
}

std::vector<Recipe::BandGroup> parseBands (const std::string& text)
{
    std::vector<Recipe::BandGroup> groups;
    std::string_view rest (text);
    // At least one item is read, so empty text is refused instead of giving an empty list, and a
    // trailing comma fails on the empty item after it. Without a comma, substr takes all that is
    // left. A second x, as in "1x2x3", stays in the bins text and is refused by parsePositive.
    while (true)
    {
        const auto comma = rest.find (',');
        const auto item = rest.substr (0, comma);
        const auto x = item.find ('x');
        if (x == std::string_view::npos)
            refuse ("bad band list \"" + text + "\": expected groups such as 24x2,12x4");
        groups.push_back ({ parsePositive (item.substr (0, x), text), parsePositive (item.substr (x + 1), text) });
        if (comma == std::string_view::npos)
            return groups;
        rest = rest.substr (comma + 1);
    }
}

} // namespace modelmaker
