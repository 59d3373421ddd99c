// The step that mends the LV2 description after every build (plugin/describe-lv2.py), on the files
// the framework's helper writes (made afresh from the built module) and on variants of them: it
// names the ports, writes the address as mailto: and drops the preset, changes nothing on a second
// run, and fails, saying why, where the description is not what it expects.
#include "tests/plugin/PluginHost.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// Replaces the whole file, since opening it truncates it. The temporary stream closes at the end
// of the statement, so the text is complete before describe() starts the script on it.
void writeText (const fs::path& path, const std::string& text)
{
    std::ofstream (path, std::ios::binary) << text;
}

/** The bundle's description as the framework's helper writes it, in a folder of its own. */
class DescribeLv2Test : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test's body from running, so no test works on a
    // description that was not written. The module is copied first because the helper's files are
    // read from beside it, which leaves the built bundle as it was.
    void SetUp() override
    {
        fs::create_directories (bundle);
        fs::copy_file (fs::path (plugintest::lv2Bundle().path) / "libSonavel.so", bundle / "libSonavel.so");
        const auto helper = testsupport::runProgram (SONAVEL_LV2_HELPER, { (bundle / "libSonavel.so").string() });
        ASSERT_EQ (helper.status, 0) << helper.err;
        // Both texts are kept as they were before mending, so that each variant below can start
        // from them.
        plugin = testsupport::BackgroundProgram::readFile (bundle / "dsp.ttl");
        manifest = testsupport::BackgroundProgram::readFile (bundle / "manifest.ttl");
        // Without these two checks, the tests that look for names and a preset being gone would
        // pass on files that never held them.
        ASSERT_NE (plugin.find ("\"Audio Out 3\""), std::string::npos) << "the helper names its ports differently now";
        ASSERT_NE (manifest.find ("pset:Preset"), std::string::npos);
    }

    testsupport::ProgramRun describe()
    {
        return testsupport::runProgram (SONAVEL_PYTHON, { SONAVEL_DESCRIBE_LV2, bundle.string() });
    }

    const testsupport::TemporaryFolder folder;
    // Built from `folder`, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    const fs::path bundle = fs::path (folder.path()) / "Sonavel.lv2";
    std::string plugin, manifest;
};

TEST_F (DescribeLv2Test, NamesThePortsWritesTheAddressDropsThePresetAndChangesNothingTheSecondTime)
{
    const auto first = describe();
    ASSERT_EQ (first.status, 0) << first.err;
    const auto mended = testsupport::BackgroundProgram::readFile (bundle / "dsp.ttl");
    const auto mendedManifest = testsupport::BackgroundProgram::readFile (bundle / "manifest.ttl");
    // One channel of each pair, left and right in turn, stands for all the ports.
    for (const auto* name : { "\"Input L\"", "\"Output R\"", "\"Vocals L\"", "\"Drums R\"", "\"Bass L\"", "\"Guitar R\"", "\"Piano L\"", "\"Other R\"" })
        EXPECT_NE (mended.find (name), std::string::npos) << name;
    EXPECT_EQ (mended.find ("\"Audio "), std::string::npos);
    EXPECT_TRUE (std::regex_search (mended, std::regex ("foaf:mbox <mailto:[^>]+@[^>]+>")));
    EXPECT_EQ (mendedManifest.find ("Preset"), std::string::npos);
    // Taking out the preset must leave the plug-in's own entry in place.
    EXPECT_NE (mendedManifest.find ("a lv2:Plugin"), std::string::npos);

    const auto second = describe();
    ASSERT_EQ (second.status, 0) << second.err;
    EXPECT_EQ (testsupport::BackgroundProgram::readFile (bundle / "dsp.ttl"), mended);
    EXPECT_EQ (testsupport::BackgroundProgram::readFile (bundle / "manifest.ttl"), mendedManifest);
}

TEST_F (DescribeLv2Test, KeepsTheModeOfEachFileItReplacesWithTheReadBitsTheUmaskGivesNeverWiderThanReadableByAll)
{
    // `after` follows from the other two as (before | (0444 & ~umask)) & 0644. For 0600 under 027,
    // the umask leaves 0440 of the read bits, which makes 0640; 0777 under 0 is cut down to 0644.
    struct Case { const char* name; ::mode_t before, umask, after; };
    const Case cases[] = {
        { "readable by all", 0644, 022, 0644 },
        { "left for the owner by an earlier build", 0600, 022, 0644 },
        { "writable and runnable by all", 0777, 0, 0644 },
        { "kept from others by the umask", 0600, 027, 0640 },
        { "kept from everyone else by the umask", 0600, 077, 0600 },
        { "readable by all under a tight umask", 0644, 077, 0644 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one bundle, so each sets the modes anew. From the second case on the
        // text is already mended, and the mode must come out right all the same.
        for (const auto* file : { "dsp.ttl", "manifest.ttl" })
            ASSERT_EQ (::chmod ((bundle / file).c_str(), c.before), 0);
        // The script inherits the umask of this process. The old one is put back before the next
        // assertion, which could leave the test and pass the changed umask on to later ones.
        const auto umask = ::umask (c.umask);
        const auto run = describe();
        ::umask (umask);
        ASSERT_EQ (run.status, 0) << run.err;
        for (const auto* file : { "dsp.ttl", "manifest.ttl" })
        {
            struct stat status {};
            ASSERT_EQ (::stat ((bundle / file).c_str(), &status), 0);
            // The mask drops the file type and keeps the set-id and sticky bits, so these must be
            // clear too.
            EXPECT_EQ (status.st_mode & 07777, c.after) << file;
        }
    }
}

struct Variant
{
    const char* name;
    // Edits the copies in place, before they are written to the bundle.
    std::function<void (std::string& plugin, std::string& manifest)> change;
    int status;
    const char* said; // in the script's errors, when it fails
};

TEST_F (DescribeLv2Test, FailsWhereTheDescriptionIsNotWhatItMendsAndTakesOtherLayouts)
{
    // Takes out the first match only. The assertion leaves just this lambda: the failure is
    // recorded, but the variant still runs, with its text unchanged.
    const auto erase = [] (std::string& text, const std::string& part) {
        const auto at = text.find (part);
        ASSERT_NE (at, std::string::npos) << part;
        text.erase (at, part.size());
    };
    // The first five each break one thing the script relies on; the last two only change the
    // layout and must pass. In the first, the match taken out belongs to port 5, the first of the
    // third pair (2 × 3 - 1).
    const Variant variants[] = {
        { "a port without its group", [&] (std::string& p, std::string&) { erase (p, "\t\tpg:group plug:output_group_3 ;\n"); },
          1, "\"Audio Out 5\" is not named after its bus and channel" },
        { "a port without its channel", [&] (std::string& p, std::string&) { erase (p, "\t\tlv2:designation <http://lv2plug.in/ns/ext/port-groups#left> ;\n"); },
          1, "is not named after its bus and channel" },
        { "the address as a text", [] (std::string& p, std::string&) { p = std::regex_replace (p, std::regex ("foaf:mbox <([^>]*)>"), "foaf:mbox \"$1\""); },
          1, "is no mailto: IRI" },
        { "no address", [] (std::string& p, std::string&) { p = std::regex_replace (p, std::regex ("\t\tfoaf:mbox <[^>]*> ;\n"), ""); },
          1, "names no maker's address" },
        { "text that is no Turtle", [] (std::string& p, std::string&) { p += "\n<unclosed"; }, 1, "unexpected text" },
        { "the preset on one line", [] (std::string&, std::string& m) { m = std::regex_replace (m, std::regex (">\n\ta pset:Preset ;\n\t"), "> a pset:Preset ; "); },
          0, "" },
        { "each port's name after its group", [] (std::string& p, std::string&) {
              // Swaps the two lines wherever a group line directly follows a name line, so a
              // port's group is then known before its name.
              p = std::regex_replace (p, std::regex ("(\t\tlv2:name \"[^\"]*\" ;\n)(\t\tpg:group [^\n]*\n)"), "$2$1"); },
          0, "" },
    };
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.name);
        // Fresh copies hide the members of the same name, so no variant sees the edits of an
        // earlier one.
        auto plugin = this->plugin, manifest = this->manifest;
        variant.change (plugin, manifest);
        writeText (bundle / "dsp.ttl", plugin);
        // Both files are written even if only one was changed, because the run before may have
        // mended the other.
        writeText (bundle / "manifest.ttl", manifest);
        const auto run = describe();
        EXPECT_EQ (run.status, variant.status) << run.err;
        // The message is checked as well as the status, so that a script failing for another
        // reason does not pass.
        EXPECT_NE (run.err.find (variant.said), std::string::npos) << run.err;
        if (variant.status == 0)
        {
            // Success alone could mean that the script overlooked the other layout, so the results
            // of mending are checked in both files.
            EXPECT_EQ (testsupport::BackgroundProgram::readFile (bundle / "manifest.ttl").find ("Preset"), std::string::npos);
            EXPECT_NE (testsupport::BackgroundProgram::readFile (bundle / "dsp.ttl").find ("\"Vocals L\""), std::string::npos);
        }
    }
}

} // namespace
