/*
 * Compares the built-in EQ presets with a full table, then exercises reading, sorting, caching and
 * saving of user presets as real files. Tests put XML files into the preset folder or call
 * saveEqPreset, then look at the folder, the message, the log and the list that comes back.
 * readEqPresets goes to the disk, while userEqPresets hands out a cached list unless told to
 * reload. Folder and cache outlive a single test, so the fixture resets both before each one that
 * uses them.
 */
#include "rooms/EqPreset.h"

#include "tests/rooms/PresetFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using rev::EqBand;
using rev::EqPreset;
using rev::EqPresetSave;
using rev::EqType;
using testfixtures::fileNames;
using testfixtures::writeText;

// Tests that touch the disk use this fixture; the built-in presets need no files and use plain
// TEST.
class EqPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is emptied before the list is reloaded. The other way round, the cache would
        // still hold the presets of the previous test.
        testfixtures::emptyFolder (folder);
        rev::userEqPresets (true);
    }

    // The folder as the preset code itself reports it, so files written by a test are found by the
    // functions under test. What it holds is deleted in SetUp.
    const juce::File folder = rev::eqPresetFolder();
};

// Keeps the order of the list, so comparing the names also checks the sorting.
juce::StringArray namesOf (const std::vector<EqPreset>& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);
    return names;
}

// Counts exact, case-sensitive matches in a fresh read from disk. A count, not a yes or no,
// reveals duplicates left behind by a save.
int presetsNamed (const juce::String& name)
{
    const auto presets = rev::readEqPresets();
    return static_cast<int> (std::count_if (presets.begin(), presets.end(), [&] (const EqPreset& p) { return p.name == name; }));
}

// Type 3 is a Low cut and type 0 a Bell. The second band is off but still used, and neither
// carries a role, which has to read back as 0.
const char* const presetWithTwoBands =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SONAVELEQPRESET version=\"1\" name=\"Two\"><EQ>"
    "<BAND type=\"3\" on=\"1\" freq=\"90.0\" gain=\"0.0\" q=\"0.7071\" slope=\"24\"/>"
    "<BAND type=\"0\" on=\"0\" freq=\"2500.0\" gain=\"-2.5\" q=\"1.5\" slope=\"24\"/>"
    "</EQ></SONAVELEQPRESET>";
} // namespace

TEST (EqPresetBuiltIns, TwentyPresetsWithTheirGroupsDescriptionsAndBands)
{
    // Leaves out the used, on and role fields, which the loop fills with true, true and 0. Whole
    // numbers such as 100 are allowed for the float members because they are constants that
    // convert exactly; an int variable in the same braces would be a narrowing error.
    struct B { EqType type; float freq, gain, q; int slope; };
    struct Expected { const char* group; const char* name; const char* description; std::vector<B> bands; };
    constexpr auto cut = EqType::lowCut;
    constexpr auto top = EqType::highCut;
    constexpr auto bell = EqType::bell;
    constexpr auto shelf = EqType::highShelf;
    // Row order matters, since presets are compared by index. The name with the en dash is split
    // into two literals because a hex escape takes in each hex digit that follows: joined up, the
    // 1 and 0 of \"10 kHz\" would become part of \x93.
    const std::vector<Expected> expected {
        { "Clean up", "Light low cut", "Takes rumble out of the room, keeps its warmth", { { cut, 100, 0, 0.7071f, 12 } } },
        { "Clean up", "Clean low end", "Keeps the room out of the bass range", { { cut, 200, 0, 0.7071f, 12 } } },
        { "Clean up", "Keep kick and bass clear", "A steep low cut: the room never blurs kick or bass", { { cut, 300, 0, 0.7071f, 24 } } },
        { "Clean up", "Clear the mud", "Thins the boxy low mids that cloud a room", { { cut, 120, 0, 0.7071f, 12 }, { bell, 350, -4, 1, 24 } } },
        { "Clean up", "Classic 600 Hz\xe2\x80\x93" "10 kHz", "The classic chamber trick: only the middle",
          { { cut, 600, 0, 0.7071f, 12 }, { top, 10000, 0, 0.7071f, 12 } } },
        { "Clean up", "Classic, darker", "The same band, the top closed at 6 kHz", { { cut, 600, 0, 0.7071f, 12 }, { top, 6000, 0, 0.7071f, 12 } } },
        { "Space and tone", "Out of the vocal's way", "Lowers the room where the words are", { { bell, 1800, -4, 1, 24 } } },
        { "Space and tone", "Soften the esses", "Dips the S and T range so consonants don't splash", { { bell, 6500, -6, 1.4f, 24 } } },
        { "Space and tone", "Darker, further back", "Softens the top so the room sits behind the part", { { shelf, 4000, -6, 0.7f, 24 } } },
        { "Space and tone", "Bright and airy", "A modern sheen on top, the esses held back",
          { { cut, 200, 0, 0.7071f, 12 }, { bell, 6500, -3, 2, 24 }, { shelf, 10000, 4, 0.7f, 24 } } },
        { "Per part", "Vocals", "Clean lows, out of the words, a softer top",
          { { cut, 200, 0, 0.7071f, 12 }, { bell, 2000, -3, 1, 24 }, { shelf, 7500, -3, 0.7f, 24 } } },
        { "Per part", "Drums", "Kick dry, cymbal wash down, the snare's crack kept", { { cut, 250, 0, 0.7071f, 24 }, { shelf, 7000, -3, 0.7f, 24 } } },
        { "Per part", "Drums, dark", "A dark room for the snare, the kick kept dry", { { cut, 300, 0, 0.7071f, 24 }, { top, 4000, 0, 0.7071f, 12 } } },
        { "Per part", "Bass", "Depth without losing the low end", { { cut, 600, 0, 0.7071f, 24 }, { shelf, 6000, 2, 0.7f, 24 } } },
        { "Per part", "Guitar", "Clean lows, presence dipped, a softer top",
          { { cut, 250, 0, 0.7071f, 12 }, { bell, 2500, -3, 1, 24 }, { top, 8000, 0, 0.7071f, 12 } } },
        { "Per part", "Piano", "Clean lows, less boxiness, a softer top",
          { { cut, 200, 0, 0.7071f, 12 }, { bell, 450, -3, 1, 24 }, { top, 9000, 0, 0.7071f, 12 } } },
        { "Character", "Warm plate", "Rounds off a bright plate's metallic top", { { cut, 180, 0, 0.7071f, 12 }, { top, 5000, 0, 0.7071f, 12 } } },
        { "Character", "Old digital", "The 10 kHz ceiling of early studio reverbs", { { top, 10000, 0, 0.7071f, 48 } } },
        { "Character", "Vintage dark", "Just the low middle, for choirs and ballads", { { cut, 150, 0, 0.7071f, 12 }, { top, 3500, 0, 0.7071f, 24 } } },
        { "Character", "Telephone", "A thin, boxy phone-line room",
          { { cut, 300, 0, 0.7071f, 24 }, { top, 3400, 0, 0.7071f, 24 }, { bell, 1200, 4, 1.4f, 24 } } },
    };
    const auto& presets = rev::builtInEqPresets();
    // Has to stop the test on a mismatch, because the loop indexes the presets by the length of
    // the table.
    ASSERT_EQ (presets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& p = presets[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.group, e.group);
        // Decoded as UTF-8 because one name has a character outside ASCII; groups and descriptions
        // are plain ASCII and compare directly.
        EXPECT_EQ (p.name, juce::String::fromUTF8 (e.name));
        EXPECT_EQ (p.description, e.description);
        EXPECT_TRUE (p.builtIn);
        EXPECT_EQ (p.file, juce::File());
        // Slots beyond the listed bands stay default, so a preset with an extra band fails the
        // comparison.
        rev::Eq bands {};
        for (size_t b = 0; b < e.bands.size(); ++b)
            bands[b] = { true, true, e.bands[b].type, e.bands[b].freq, e.bands[b].gain, e.bands[b].q, e.bands[b].slope, 0 };
        EXPECT_EQ (p.bands, bands);
    }
    // \"Classic 600 Hz\" fills positions 0 to 13, which puts the dash at 14. The UTF-32 view
    // counts characters; in UTF-8 the dash alone takes three bytes.
    EXPECT_EQ (presets[4].name.toUTF32()[14], static_cast<juce::juce_wchar> (0x2013)) << "an en dash";
}

TEST (EqPresetBuiltIns, MakeCopiesAtMostEightBands)
{
    // Ten bands are more than a preset holds: with a count of 10 the copy must stop after index 7,
    // and with a count of 2 the third slot stays default although the array goes on.
    std::vector<EqBand> ten (10, EqBand { true, true, EqType::bell, 500.0f, 1.0f, 1.0f, 24, 0 });
    EXPECT_EQ (rev::makeEqPreset ("g", "n", "d", ten.data(), 10).bands[7], ten[7]);
    EXPECT_EQ (rev::makeEqPreset ("g", "n", "d", ten.data(), 2).bands[2], EqBand {});
}

TEST_F (EqPresets, ListsPresetFilesAndSkipsOtherRootsAndNonXml)
{
    // Without a name attribute the preset takes its name from the file, here \"Warm\". The next
    // file shows the opposite: its attribute \"Two\" wins over \"Two bands\".
    writeText (folder, "Warm.sonaveleq", "<?xml version=\"1.0\"?>\n<SONAVELEQPRESET version=\"1\"><EQ/></SONAVELEQPRESET>");
    writeText (folder, "Two bands.sonaveleq", presetWithTwoBands);
    writeText (folder, "Room.sonaveleq", "<SONAVELROOMPRESET version=\"1\" name=\"Room\"/>");
    writeText (folder, "Broken.sonaveleq", "this is not XML");
    // A shared file like these stopped the program: the first exhausted the stack, the second sent
    // the framework's reader round in circles for ever.
    writeText (folder, "Deep.sonaveleq", "<SONAVELEQPRESET name=\"Deep\">" + juce::String::repeatedString ("<EQ>", 200000)
                                             + juce::String::repeatedString ("</EQ>", 200000) + "</SONAVELEQPRESET>");
    writeText (folder, "Looping.sonaveleq", "<SONAVELEQPRESET name=\"Looping\"><EQ><?pi?>text</EQ></SONAVELEQPRESET>");
    // The right root element isn't enough: the extension has to match too.
    writeText (folder, "Other.xml", "<SONAVELEQPRESET version=\"1\" name=\"Other\"/>");
    // A directory can carry the extension as well and must not be read as a preset.
    folder.getChildFile ("Folder.sonaveleq").createDirectory();

    const auto presets = rev::readEqPresets();
    // Ends the test if the names differ, so the two references below point at existing entries.
    ASSERT_EQ (namesOf (presets), juce::StringArray ({ "Two", "Warm" }));
    const auto& two = presets[0];
    const auto& warm = presets[1];
    EXPECT_EQ (warm.group, "Your presets");
    EXPECT_TRUE (warm.description.isEmpty());
    EXPECT_FALSE (warm.builtIn);
    EXPECT_EQ (warm.file, folder.getChildFile ("Warm.sonaveleq"));
    EXPECT_EQ (warm.bands, rev::Eq {});

    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ (two.bands[0], (EqBand { true, true, EqType::lowCut, 90.0f, 0.0f, 0.7071f, 24, 0 }));
    EXPECT_EQ (two.bands[1], (EqBand { true, false, EqType::bell, 2500.0f, -2.5f, 1.5f, 24, 0 }));
    EXPECT_FALSE (two.bands[2].used);
}

TEST_F (EqPresets, ListsInNaturalOrderWithoutRegardToCase)
{
    // Runs of digits compare as numbers, which puts a9 before a10; a comparison letter by letter
    // would do the reverse.
    for (const auto* name : { "b", "A", "a10", "a9" })
        writeText (folder, juce::String (name) + ".sonaveleq", "<SONAVELEQPRESET version=\"1\"/>");
    EXPECT_EQ (namesOf (rev::readEqPresets()), juce::StringArray ({ "A", "a9", "a10", "b" }));

    // The four files of the first part would otherwise show up in the second list.
    testfixtures::emptyFolder (folder);
    // Spaces inside a name don't affect its place: \"Ha ll 6\" sorts as if it were \"Hall 6\".
    // Leading zeros don't either, so 007 falls between 6 and 8. Names with a bracket after
    // \"Hall\" come before those with a number.
    for (const auto* name : { "Hall (User 2)", "Hall (User)", "hall 007", "Hall 8", "Ha ll 6" })
        writeText (folder, juce::String (name) + ".sonaveleq", "<SONAVELEQPRESET version=\"1\"/>");
    EXPECT_EQ (namesOf (rev::readEqPresets()), juce::StringArray ({ "Hall (User)", "Hall (User 2)", "Ha ll 6", "hall 007", "Hall 8" }));
}

TEST_F (EqPresets, UserListIsCachedUntilReloaded)
{
    // SetUp filled the cache from an empty folder, so the new file stays invisible until a reload.
    // The reloading call has to come last, as it replaces the cached list.
    writeText (folder, "One.sonaveleq", "<SONAVELEQPRESET version=\"1\"/>");
    EXPECT_EQ (rev::userEqPresets (false).size(), 0u) << "read before the file was written";
    EXPECT_EQ (rev::userEqPresets (true).size(), 1u);
}

TEST_F (EqPresets, SaveNamesTheFileAfterThePreset)
{
    // `typed` goes in, `presetName` is what the file's name attribute and the list must show, and
    // `file` is the name on disk.
    struct Case { const char* name; const char* typed; const char* presetName; const char* file; };
    // Blanks are trimmed from both ends of the name itself. Characters not allowed in file names
    // are dropped from the file name alone: \"Mid/Side: wide\" loses the slash and the colon on
    // disk but keeps them as the preset's name. If nothing is left, the file is called \"EQ
    // preset\".
    const Case cases[] = {
        { "blanks around", "  Vocal air \t", "Vocal air", "Vocal air.sonaveleq" },
        { "no legal character", "\"?*:", "\"?*:", "EQ preset.sonaveleq" },
        { "some illegal characters", "Mid/Side: wide", "Mid/Side: wide", "MidSide wide.sonaveleq" },
    };
    // The band has a role, so comparing it with the listed preset below also shows that roles
    // survive writing and reading.
    rev::Eq eq {};
    eq[0] = { true, true, EqType::highShelf, 9000.0f, 2.5f, 0.7f, 24, rev::EqRole::highShelf };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // SetUp runs once per test, not once per row, so each row clears the files of the one
        // before.
        testfixtures::emptyFolder (folder);
        const testfixtures::LogWatch log;
        const auto result = rev::saveEqPreset (c.typed, eq);
        EXPECT_EQ (result.outcome, EqPresetSave::Outcome::saved);
        EXPECT_EQ (result.message, "Saved as \"" + juce::String (c.presetName) + "\"");
        // The exact list also shows that no temporary file stays behind.
        EXPECT_EQ (fileNames (folder), juce::StringArray (c.file));
        // One record per save: 1 and 0 for success here, 0 and the error number 502 in the failure
        // test.
        EXPECT_EQ (log.records ("D 0x0502"), std::vector<std::string> { "D 0x0502 1 0" });

        const auto xml = juce::parseXML (folder.getChildFile (c.file));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "SONAVELEQPRESET");
        EXPECT_EQ (xml->getAttributeName (0), "version");
        EXPECT_EQ (xml->getStringAttribute ("name"), c.presetName);

        const auto& listed = rev::userEqPresets (false);
        ASSERT_EQ (listed.size(), 1u) << "the cached list was reloaded";
        EXPECT_EQ (listed[0].name, c.presetName);
        EXPECT_EQ (listed[0].bands, eq);
    }
    // The last row's file is still there, since rows empty the folder at their start. The XML
    // declaration must come first and end in a carriage return and line feed.
    const auto text = folder.getChildFile ("MidSide wide.sonaveleq").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
}

TEST_F (EqPresets, BlankNameWritesAndLogsNothing)
{
    // The name trims to nothing, and that is decided before a file or a log record is written.
    const testfixtures::LogWatch log;
    const auto result = rev::saveEqPreset (" \t ", rev::Eq {});
    EXPECT_EQ (result.outcome, EqPresetSave::Outcome::blankName);
    EXPECT_TRUE (fileNames (folder).isEmpty());
    EXPECT_TRUE (log.records ("D 0x0502").empty());
}

TEST_F (EqPresets, SavingAnExistingNameReplacesThatPresetWhereverItsFileIs)
{
    // Two files hold a preset called \"Warm\", neither under the file name a save would pick.
    // Saving \"Warm\" must leave one file for that name and remove both old ones, while \"warm\"
    // is a different preset and stays.
    writeText (folder, "Old file.sonaveleq", "<SONAVELEQPRESET version=\"1\" name=\"Warm\"/>");
    writeText (folder, "Copy.sonaveleq", "<SONAVELEQPRESET version=\"1\" name=\"Warm\"/>");
    writeText (folder, "Cold.sonaveleq", "<SONAVELEQPRESET version=\"1\" name=\"warm\"/>");
    ASSERT_EQ (rev::saveEqPreset ("Warm", rev::Eq {}).outcome, EqPresetSave::Outcome::saved);
    EXPECT_EQ (fileNames (folder), juce::StringArray ({ "Cold.sonaveleq", "Warm.sonaveleq" }));
    EXPECT_EQ (presetsNamed ("Warm"), 1);
    EXPECT_EQ (presetsNamed ("warm"), 1) << "names match case-sensitively";
}

TEST_F (EqPresets, SaveKeepsAnotherPresetThatOwnsTheSameFileName)
{
    // \"A/B\" loses its slash and becomes AB.sonaveleq. \"AB\" would like the same file, but that
    // belongs to a preset with another name, so it gets a number: \"AB 2\".
    ASSERT_EQ (rev::saveEqPreset ("A/B", rev::Eq {}).outcome, EqPresetSave::Outcome::saved);
    const auto second = rev::saveEqPreset ("AB", rev::Eq {});
    ASSERT_EQ (second.outcome, EqPresetSave::Outcome::saved);
    EXPECT_EQ (second.file.getFileName(), "AB 2.sonaveleq");
    EXPECT_EQ (presetsNamed ("A/B"), 1);
    EXPECT_EQ (presetsNamed ("AB"), 1);

    // Ownership goes by the name stored in the file. AB.sonaveleq already belongs to \"A/B\", so
    // saving again overwrites it and adds no third file.
    ASSERT_EQ (rev::saveEqPreset ("A/B", rev::Eq {}).outcome, EqPresetSave::Outcome::saved);
    EXPECT_EQ (fileNames (folder), juce::StringArray ({ "AB 2.sonaveleq", "AB.sonaveleq" })) << "replaced in place";
}

TEST_F (EqPresets, FailedSaveKeepsTheOldPresetAndReportsError502)
{
    // The old preset \"Air\" lives in another file, which a successful save would remove. Its
    // survival below shows that old files go only once the new one has been written.
    writeText (folder, "Mine.sonaveleq", "<SONAVELEQPRESET version=\"1\" name=\"Air\"/>");
    // A folder where the file would go makes the write fail, also for a user who may write anywhere.
    writeText (folder.getChildFile ("Air.sonaveleq"), "blocker", "x");

    const testfixtures::LogWatch log;
    const auto result = rev::saveEqPreset ("Air", rev::Eq {});
    EXPECT_EQ (result.outcome, EqPresetSave::Outcome::failed);
    // The message names the file, the folder and the system's reason, so the blocked path can be
    // recognised from the text alone.
    EXPECT_EQ (result.message, "Couldn't save \"Air.sonaveleq\" in " + folder.getFullPathName() + " (is a directory). (error 502)");
    EXPECT_EQ (log.records ("D 0x0502"), std::vector<std::string> { "D 0x0502 0 502" });
    EXPECT_TRUE (folder.getChildFile ("Mine.sonaveleq").existsAsFile()) << "the old preset stays";
    EXPECT_EQ (presetsNamed ("Air"), 1);
}

TEST_F (EqPresets, SaveIntoAReadOnlyFolderKeepsTheOldPreset)
{
    // Permission bits don't hold back user id 0, so the save would succeed and the test would
    // prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    writeText (folder, "Mine.sonaveleq", "<SONAVELEQPRESET version=\"1\" name=\"Air\"/>");
    ASSERT_TRUE (folder.setReadOnly (true));
    const auto result = rev::saveEqPreset ("Air", rev::Eq {});
    // Write access comes back before the results are checked, so the next test's SetUp can empty
    // the folder whatever the outcome.
    folder.setReadOnly (false);
    EXPECT_EQ (result.outcome, EqPresetSave::Outcome::failed);
    // Just the ending is compared, unlike in the test above, which spells out the system's reason.
    EXPECT_TRUE (result.message.endsWith (". (error 502)"));
    EXPECT_EQ (fileNames (folder), juce::StringArray ("Mine.sonaveleq"));
}
