// The LV2 bundle as the LV2 reference tools (lilv-utils: lv2ls, lv2info) see it. Each test skips
// with a message where the tools are not installed.
#include "tests/plugin/PluginHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace
{
namespace fs = std::filesystem;

// The path is joined from adjacent string literals, so `tool` has to be a literal and not a
// variable. GTEST_SKIP returns from the function it stands in, so the macro belongs in the test
// body itself, before the tool is run; in a helper it would leave only the helper.
#define SKIP_WITHOUT_TOOL(tool)                                                                   \
    if (! fs::exists ("/usr/bin/" tool))                                                          \
    GTEST_SKIP() << tool " is not installed (Debian package lilv-utils)"

/** The tools look only at the build's LV2 folder. */
class Lv2ToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // LV2_PATH names folders that hold bundles, not bundles themselves, hence the parent of
        // the bundle's path.
        environment.set ("LV2_PATH", fs::path (bundle.path).parent_path().string());
    }

    const plugintest::Bundle bundle = plugintest::lv2Bundle();
    testsupport::ScopedEnvironment environment;
};

TEST_F (Lv2ToolsTest, Lv2lsListsThePlugin)
{
    SKIP_WITHOUT_TOOL ("lv2ls");
    const auto run = testsupport::runProgram ("/usr/bin/lv2ls", {});
    ASSERT_EQ (run.status, 0) << run.err;
    // The whole output is compared, so a second plug-in in the folder fails the test just as a
    // missing one does.
    EXPECT_EQ (testsupport::linesOf (run.out), std::vector<std::string> { bundle.lv2Uri });
}

TEST_F (Lv2ToolsTest, Lv2infoDescribesItsPortsLatencyAndMaker)
{
    SKIP_WITHOUT_TOOL ("lv2info");
    const auto run = testsupport::runProgram ("/usr/bin/lv2info", { bundle.lv2Uri });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto& text = run.out;
    EXPECT_NE (text.find ("Name:              Sonavel"), std::string::npos) << text;
    EXPECT_NE (text.find ("Author:            Quorvane Labs"), std::string::npos);
    EXPECT_NE (text.find ("Has latency:       yes"), std::string::npos);

    // Two audio inputs, the main pair and six part pairs out, the two message ports, and the
    // latency, free-wheeling and enabled controls.
    std::set<std::string> symbols;
    // The set drops repeats and order: the comparison below finds missing and unexpected symbols,
    // but not one that is listed twice.
    const std::regex symbol (R"(Symbol:\s+(\S+))");
    for (std::sregex_iterator it (text.begin(), text.end(), symbol), end; it != end; ++it)
        symbols.insert ((*it)[1]);
    std::set<std::string> expected { "in", "out", "latency", "freeWheeling", "enabled", "audio_in_1", "audio_in_2" };
    for (int i = 1; i <= 14; ++i)
        expected.insert ("audio_out_" + std::to_string (i));
    EXPECT_EQ (symbols, expected);
}

TEST_F (Lv2ToolsTest, Lv2infoShowsTheMakerPortsNamedAfterTheirPartsAndNoEmptyPreset)
{
    SKIP_WITHOUT_TOOL ("lv2info");
    const auto run = testsupport::runProgram ("/usr/bin/lv2info", { bundle.lv2Uri });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto& text = run.out;
    EXPECT_NE (text.find ("Author Email:      mailto:" SONAVEL_MAKER_EMAIL "\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("Author Homepage:   " SONAVEL_MAKER_URL "\n"), std::string::npos);
    // The heading followed directly by an empty line is how a list without presets prints; an
    // entry would stand between the two.
    EXPECT_NE (text.find ("\tPresets: \n\n"), std::string::npos) << "a preset is listed";

    std::map<std::string, std::string> names;
    // The name has to be on the line right after the symbol, which keeps the plug-in's own "Name:"
    // line out. It is taken up to the line's end because port names hold spaces, as in "Input L".
    const std::regex port (R"(Symbol:\s+(\S+)\n\s+Name:\s+([^\n]*))");
    for (std::sregex_iterator it (text.begin(), text.end(), port), end; it != end; ++it)
        names[(*it)[1]] = (*it)[2];
    // Looking up a symbol that was not listed gives an empty name, so a missing port shows as a
    // failed comparison.
    EXPECT_EQ (names["audio_in_1"], "Input L");
    EXPECT_EQ (names["audio_in_2"], "Input R");
    const char* buses[] = { "Output", "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other" };
    for (int bus = 0; bus < 7; ++bus)
        for (int channel = 0; channel < 2; ++channel)
        {
            // Ports count from 1 with left before right: the right channel of "Drums" (bus 2,
            // channel 1) is 2 * 2 + 1 + 1 = 6, so "audio_out_6" must be called "Drums R".
            const auto symbol = "audio_out_" + std::to_string (2 * bus + channel + 1);
            EXPECT_EQ (names[symbol], std::string (buses[bus]) + (channel == 0 ? " L" : " R")) << symbol;
        }
}

TEST_F (Lv2ToolsTest, Lv2infoListsTheHundredAndTwentyParameters)
{
    SKIP_WITHOUT_TOOL ("lv2info");
    testsupport::TemporaryFolder folder;
    const auto description = fs::path (folder.path()) / "sonavel.ttl";
    const auto run = testsupport::runProgram ("/usr/bin/lv2info", { "-p", description.string(), bundle.lv2Uri });
    ASSERT_EQ (run.status, 0) << run.err;

    std::ifstream in (description);
    const std::string text { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    // The plug-in's writable properties, each "<uri:id>" once.
    const auto writable = text.find ("patch#writable>");
    ASSERT_NE (writable, std::string::npos) << text;
    // The list ends where the statement or the predicate ends.
    const auto end = std::min (text.find (" .", writable), text.find (" ;", writable));
    // A mark that is not found gives npos, the largest value, so the minimum picks the other one;
    // with neither, substr stops at the end of the text. Cutting the list out keeps parameters
    // mentioned elsewhere in the description from being counted.
    const auto list = text.substr (writable, end - writable);
    std::set<std::string> ids;
    const std::regex parameter ("<" + bundle.lv2Uri + R"(:(\w+)>)");
    for (std::sregex_iterator it (list.begin(), list.end(), parameter), stop; it != stop; ++it)
        ids.insert ((*it)[1]);
    // The exact count catches a parameter that was added or lost, and the ids below catch a
    // renamed one, which would leave the count at 120.
    EXPECT_EQ (ids.size(), 120u);
    for (const auto* id : { "vocals_level", "other_mix", "output", "compare", "origtrim", "roomsmix", "roomson", "limiter" })
        EXPECT_EQ (ids.count (id), 1u) << id;
}

} // namespace
