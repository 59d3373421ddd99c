/*
 * Checks how argument lists become a MakerCommandLine. One table holds lists that parse, each with
 * a small function that inspects the recipe, the output path or the help flag; the other holds
 * lists that must end in std::invalid_argument, with the text the message starts with. Both loops
 * call parseMakerCommandLine directly, so no model is written and no program is started.
 */
#include "tools/modelmaker/MakerCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using modelmaker::MakerCommandLine;
using modelmaker::parseMakerCommandLine;

TEST (MakerCommandLine, OptionsChangeTheStartingRecipe)
{
    struct Case { const char* name; std::vector<std::string> args; std::function<void (const MakerCommandLine&)> check; };
    const Case cases[] = {
        { "separator by default", { "--out", "m.vxm" }, [] (const MakerCommandLine& l) {
              EXPECT_EQ (l.out, "m.vxm");
              EXPECT_EQ (l.recipe.outputs, 6);
              EXPECT_FALSE (l.recipe.conditioned);
              EXPECT_FALSE (l.recipe.identity);
              EXPECT_EQ (l.recipe.seed, 1u);
          } },
        { "kind after an override keeps the override", { "--depth", "3", "--kind", "dereverb", "--out", "d.vxm" },
          [] (const MakerCommandLine& l) {
              // The depth of 3 came before --kind, yet it survives while outputs, conditioning and
              // chunk come from the dereverb recipe. A parser that replaced the recipe on meeting
              // --kind would lose the override.
              EXPECT_EQ (l.recipe.depth, 3);
              EXPECT_EQ (l.recipe.outputs, 2);
              EXPECT_TRUE (l.recipe.conditioned);
              EXPECT_EQ (l.recipe.chunk, 261120);
          } },
        { "every shape option", { "--out", "m", "--depth", "0", "--heads", "4", "--head-dim", "128", "--chunk", "1024",
                                  "--outputs", "3", "--bands", "1x1025", "--conditioned", "1", "--variant", "2",
                                  "--overlap", "2", "--batch", "8", "--seed", "18446744073709551615" },
          [] (const MakerCommandLine& l) {
              const auto& r = l.recipe;
              EXPECT_EQ (r.depth, 0);
              EXPECT_EQ (r.heads, 4);
              EXPECT_EQ (r.headDim, 128);
              EXPECT_EQ (r.chunk, 1024);
              EXPECT_EQ (r.outputs, 3);
              EXPECT_EQ (r.bandGroups, (std::vector<modelmaker::Recipe::BandGroup> { { 1, 1025 } }));
              EXPECT_TRUE (r.conditioned);
              EXPECT_EQ (r.variant, 2);
              EXPECT_EQ (r.overlap, 2);
              EXPECT_EQ (r.batch, 8);
              // This is 2^64 - 1, the largest 64-bit seed, so reading seeds through a signed type
              // would fail here.
              EXPECT_EQ (r.seed, 18446744073709551615u);
          } },
        { "attributes set and left out", { "--out", "m", "--attr", "28=", "--attr", "9=x=y", "--no-attr", "16" },
          [] (const MakerCommandLine& l) {
              // Three states must stay distinct: a key set to empty text ("28="), a key set to
              // text, and a key to leave out (nullopt). "9=x=y" splits at the first equals sign,
              // so the value keeps the second.
              const auto& o = l.recipe.attributeOverrides;
              ASSERT_EQ (o.size(), 3u);
              EXPECT_EQ (o.at (28), std::optional<std::string> (""));
              EXPECT_EQ (o.at (9), std::optional<std::string> ("x=y"));
              EXPECT_EQ (o.at (16), std::nullopt);
          } },
        { "identity names itself", { "--identity", "--out", "m" }, [] (const MakerCommandLine& l) {
              EXPECT_TRUE (l.recipe.identity);
              EXPECT_EQ (l.recipe.name, "Sonavel demo separator (identity)");
          } },
        { "a given name stays", { "--identity", "--name", "mine", "--out", "m" }, [] (const MakerCommandLine& l) {
              EXPECT_EQ (l.recipe.name, "mine");
          } },
        { "help needs no out", { "--help" }, [] (const MakerCommandLine& l) { EXPECT_TRUE (l.help); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (parseMakerCommandLine (c.args));
    }
}

TEST (MakerCommandLine, RefusesBadArguments)
{
    struct Case { std::vector<std::string> args; const char* message; };
    // Number cases cover trailing text ("2x"), empty text and overflow: 4294967296 is 2^32, one
    // past a 32-bit key. For "x=1" the message quotes just the key, since that is the half that
    // failed. In the last row --help doesn't excuse the unknown option before it.
    const Case cases[] = {
        { {}, "--out is required" },
        { { "--depth", "2" }, "--out is required" },
        { { "--out" }, "missing value for --out" },
        { { "--out", "m", "--bogus" }, "unknown option --bogus" },
        { { "--out", "m", "--kind", "mixer" }, "unknown model kind mixer (separator, dereverb or live)" },
        { { "--out", "m", "--depth", "two" }, "bad value for --depth: two" },
        { { "--out", "m", "--depth", "2x" }, "bad value for --depth: 2x" },
        { { "--out", "m", "--depth", "" }, "bad value for --depth: " },
        { { "--out", "m", "--chunk", "99999999999" }, "bad value for --chunk: 99999999999" },
        { { "--out", "m", "--seed", "-1" }, "bad value for --seed: -1" },
        { { "--out", "m", "--conditioned", "yes" }, "bad value for --conditioned: yes (0 or 1)" },
        { { "--out", "m", "--attr", "12" }, "bad value for --attr: 12 (KEY=VALUE)" },
        { { "--out", "m", "--attr", "x=1" }, "bad value for --attr: x" },
        { { "--out", "m", "--no-attr", "4294967296" }, "bad value for --no-attr: 4294967296" },
        { { "--out", "m", "--bands", "2x2," }, "bad band list \"2x2,\"" },
        { { "--bogus", "--help" }, "unknown option --bogus" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.args));
        try
        {
            parseMakerCommandLine (c.args);
            // Reached when nothing was thrown; it records the failure and lets the remaining rows
            // run.
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            // Comparing the start lets a message add detail after the expected text. Another
            // exception type would pass this handler and fail the test.
            EXPECT_THAT (e.what(), testing::StartsWith (c.message));
        }
    }
}
