/*
 * Covers the summary written at the end of a run: the text of meta.json, the closing done event
 * and the way the file is stored. One fixed run record feeds the layout tests, compared byte for
 * byte first and then altered to reach the single-mode and non-finite cases. Storing is tested on
 * a real temporary folder, including a forced failure that must leave the earlier file in place.
 */
#include "engine/MetaJson.h"
#include "platform/OwnFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace
{
// Builds a record whose values hit rounding and zero-count cases. Tests change their own copy, so
// edits here also alter the expected text below.
engine::RunRecord knownRun()
{
    engine::RunRecord r;
    r.sampleRate = 48000;
    r.length = 8640000;
    r.mode = "mix";
    r.strength = "high";
    r.rest = true;
    r.mix = true;
    r.parts = { "vocals", "bass" };
    // The braces fill t60, the room level and then the spectrum. The last band, -0.004, rounds to
    // "-0.00": the sign stays, and that is still valid JSON.
    r.rooms["vocals"] = { 0.5, -18.25, { -3.0, -120.0, -0.004 } };
    r.rooms["bass"] = { 1.2345, -120.0, {} };
    r.seconds = 83.414;
    r.device = "CPU \"x\" fp32";
    // 0.125 is exactly halfway between two printable values and comes out as 0.12, while 83.414
    // simply rounds down to 83.41.
    r.read = 0.125;
    r.load = 1.5;
    r.separate = 30.0;
    r.dereverb = 40.0;
    r.measure = 2.0;
    r.write = 3.0;
    r.separatorWindows = 18;
    r.separatorSecondsPerWindow = 1.66666;
    // Zero windows would mean dividing 40.0 by 0, so the per-window figure is expected to be
    // 0.0000.
    r.dereverbWindows = 0;
    r.silentWindows = 7;
    return r;
}

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST (MetaJson, TextMatchesTheLayoutByteForByte)
{
    // Some members are derived from the record: audioSeconds is 8640000 / 48000 = 180, parts
    // counts the two names, and a mix run reports two stages. Stems appear in the order of the
    // parts list, with vocals before bass, not alphabetically.
    const std::string golden =
        "{\n"
        " \"version\": 3,\n"
        " \"engine\": \"native\",\n"
        " \"sampleRate\": 48000,\n"
        " \"length\": 8640000,\n"
        " \"mode\": \"mix\",\n"
        " \"strength\": \"high\",\n"
        " \"rest\": true,\n"
        " \"stages\": 2,\n"
        " \"stems\": {\n"
        "  \"vocals\": {\"t60\": 0.500, \"roomDb\": -18.25, \"spectrum\": [-3.00, -120.00, -0.00]},\n"
        "  \"bass\": {\"t60\": 1.234, \"roomDb\": -120.00, \"spectrum\": []}\n"
        " },\n"
        " \"timing\": {\"seconds\": 83.41, \"device\": \"CPU \\\"x\\\" fp32\", \"read\": 0.12, \"load\": 1.50, "
        "\"separate\": 30.00, \"dereverb\": 40.00, \"measure\": 2.00, \"write\": 3.00, \"audioSeconds\": 180.00, "
        "\"parts\": 2, \"separatorWindows\": 18, \"separatorSecondsPerWindow\": 1.6667, \"dereverbWindows\": 0, "
        "\"silentWindows\": 7, \"dereverbSecondsPerWindow\": 0.0000},\n"
        " \"seconds\": 83.41\n"
        "}\n";
    const auto text = engine::metaJsonText (knownRun());
    EXPECT_EQ (text, golden);
    EXPECT_TRUE (nlohmann::json::accept (text));
}

TEST (MetaJson, SingleModeAndNonFiniteNumbersStayValid)
{
    auto r = knownRun();
    r.mix = false;
    r.mode = "single";
    r.rest = false;
    r.parts = { "piano" };
    // Each non-finite number must be written as zero, otherwise the parse below would throw.
    r.rooms = { { "piano", { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), { std::nan ("") } } } };
    // With four windows the average is 40.0 / 4 = 10.
    r.dereverbWindows = 4;
    const auto meta = nlohmann::json::parse (engine::metaJsonText (r));
    EXPECT_EQ (meta["stages"], 1);
    EXPECT_EQ (meta["stems"]["piano"]["t60"], 0.0);
    EXPECT_EQ (meta["timing"]["dereverbSecondsPerWindow"], 10.0);
}

TEST (MetaJson, DoneEventNamesThePartsInOrder)
{
    EXPECT_EQ (engine::doneEventLine ({ "vocals", "bass" }, 83.414),
               R"({"event": "done", "stems": ["vocals", "bass"], "seconds": 83.41})");
    EXPECT_EQ (engine::doneEventLine ({}, 0.0), R"({"event": "done", "stems": [], "seconds": 0.00})");
}

TEST (MetaJson, StoreReplacesThroughTheSideFileOrFailsCleanly)
{
    const auto folder = fs::temp_directory_path() / "sonavel-meta-test";
    // Clears leftovers of an earlier run, which would otherwise upset the check of the folder's
    // contents.
    fs::remove_all (folder);
    fs::create_directories (folder);

    engine::storeMetaJson (folder.string(), "first");
    engine::storeMetaJson (folder.string(), "second");
    EXPECT_EQ (readFile (folder / "meta.json"), "second");
    // Any other entry in the folder fails the check, so a side file left behind is noticed after
    // both the successful and the failed store.
    const auto onlyMetaJson = [&folder] {
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_EQ (entry.path().filename(), "meta.json");
    };
    onlyMetaJson();

    // A side file that can't be made (no permission, seen through the file layer's seam, as a test
    // may run as root): the old file stays as it was.
    rev::platform::OwnFile::setOpenFailureForTesting ([] (const char* name) {
        // Returning an error number makes the open fail with it, and 0 lets it go ahead, so only
        // side files are refused.
        return std::string_view (name).find (".meta.json.part-") != std::string_view::npos ? EACCES : 0;
    });
    try
    {
        engine::storeMetaJson (folder.string(), "third");
        FAIL() << "expected a failure";
    }
    catch (const std::runtime_error& e)
    {
        // The caller sees this fixed message and not the system's reason for the refusal.
        EXPECT_STREQ (e.what(), "can't write meta.json");
    }
    rev::platform::OwnFile::setOpenFailureForTesting (nullptr);
    // The new text goes to the side file first, so failing to create that file leaves "second"
    // untouched.
    EXPECT_EQ (readFile (folder / "meta.json"), "second");
    onlyMetaJson();
    fs::remove_all (folder);
}
