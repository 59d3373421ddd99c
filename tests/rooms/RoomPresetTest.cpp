/*
 * Tests how room presets are read from, written to, renamed in and named for the preset folder,
 * working on real files. The fixture empties that folder and reloads the presets before a test
 * starts. Tests that put XML there by hand must reload before they look a preset up; those that go
 * through writeRoomPreset or renameRoomPreset look it up straight away. Many also compare the file
 * names left on disk, since a preset's name and its file name may differ.
 */
#include "rooms/RoomPreset.h"
#include "platform/FileName.h"
#include "platform/SideFile.h"

#include "tests/rooms/PresetFixtures.h"
#include "scene/SourceScene.h"

#include <gtest/gtest.h>

namespace
{
using rev::EqBand;
using rev::EqType;
using rev::PartRow;
using rev::RoomPreset;
using testfixtures::fileNames;
using testfixtures::writeText;

class RoomPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is emptied first, so that the reload drops the presets an earlier test left
        // behind.
        testfixtures::emptyFolder (folder);
        rev::reloadRoomPresets();
    }

    static RoomPreset preset (const juce::String& name, const juce::String& room)
    {
        RoomPreset p;
        p.name = name;
        p.room = room;
        return p;
    }

    // Keeps the order in which roomPresets lists them, so comparing the result checks the sorting
    // as well.
    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& p : rev::roomPresets())
            names.add (p.name);
        return names;
    }

    const juce::File folder = rev::roomPresetFolder();
};

// The attributes are pasted in as they are, so the caller supplies the quotes and any escaping.
juce::String presetXml (const juce::String& attributes, const juce::String& children = {})
{
    return "<?xml version=\"1.0\"?>\n<SONAVELROOMPRESET version=\"1\" " + attributes + ">" + children + "</SONAVELROOMPRESET>";
}
} // namespace

TEST_F (RoomPresets, ReadsPresetFilesAndSkipsThoseWithoutNameOrRoom)
{
    writeText (folder, "No room.sonavelroom", presetXml ("name=\"No room\""));
    writeText (folder, "No name.sonavelroom", presetXml ("room=\"Rooms/Foyer\""));
    // Well-formed, with both a name and a room, but under another root tag: the tag alone must
    // rule it out.
    writeText (folder, "Eq.sonavelroom", "<SONAVELEQPRESET version=\"1\" name=\"Eq\" room=\"Rooms/Foyer\"/>");
    writeText (folder, "Text.sonavelroom", "not XML");
    // 200000 nested elements: a parser that recurses once per level could run out of stack here.
    // The file must be skipped and the reading must go on to the others.
    writeText (folder, "Deep.sonavelroom", presetXml ("name=\"Deep\" room=\"Rooms/Foyer\"", juce::String::repeatedString ("<EQ>", 200000)
                                                                                       + juce::String::repeatedString ("</EQ>", 200000)));
    writeText (folder, "Looping.sonavelroom", presetXml ("name=\"Looping\" room=\"Rooms/Foyer\"", "<PARAMS><?pi?>size</PARAMS>"));
    writeText (folder, "Decay.sonavelroom", presetXml ("name=\"Decay only\" room=\"Halls/Vast Hall\"",
                                                       "<PARAMS decay=\"150.5\"/><EQ><BAND type=\"1\" freq=\"200\"/></EQ>"));
    // The attributes stand out of row order and include level, which a preset doesn't hold: width,
    // size, level must read back as size, width. The two transient values go to fields of their
    // own, not into params.
    writeText (folder, "Full.sonavelroom",
               presetXml ("name=\"full\" room=\"file:/tmp/a.wav\"",
                          "<PARAMS width=\"80\" size=\"120\" level=\"-3\" tattack=\"25\" tsustain=\"-40\"/><EQ/>"
                          "<PARTEQ><EQ><BAND type=\"4\" freq=\"8000\" slope=\"12\"/></EQ></PARTEQ>"));
    rev::reloadRoomPresets();

    // Six of the eight files are left out. The name \"full\" comes from the attribute, not from
    // the file name, which has a capital F.
    ASSERT_EQ (listedNames(), juce::StringArray ({ "Decay only", "full" }));
    const auto decay = rev::findRoomPreset ("Decay only");
    ASSERT_TRUE (decay);
    EXPECT_EQ (decay->room, "Halls/Vast Hall");
    EXPECT_EQ (decay->params, (std::vector<RoomPreset::Param> { { PartRow::decay, 150.5f } }));
    EXPECT_EQ (decay->tattack, 0.0f);
    EXPECT_EQ (decay->tsustain, 0.0f);
    EXPECT_EQ (decay->roomEq[0].type, EqType::lowShelf);
    EXPECT_EQ (decay->partEq, rev::Eq {}) << "no PARTEQ: eight unused bands";
    EXPECT_EQ (decay->file, folder.getChildFile ("Decay.sonavelroom"));

    const auto full = rev::findRoomPreset ("full");
    ASSERT_TRUE (full);
    EXPECT_EQ (full->params, (std::vector<RoomPreset::Param> { { PartRow::size, 120.0f }, { PartRow::width, 80.0f } }))
        << "held rows only, in their own order";
    EXPECT_EQ (full->tattack, 25.0f);
    EXPECT_EQ (full->tsustain, -40.0f);
    EXPECT_EQ (full->partEq[0].type, EqType::highCut);
    EXPECT_FALSE (rev::findRoomPreset ("Full")) << "names match exactly";
}

TEST_F (RoomPresets, NumbersBeyondTheDoubleRangeReadAsZero)
{
    // The first exponent is 2^32 + 1: cut to 32 bits it would become 1, and the value would read
    // as 10. The ordinary tsustain shows that the odd numbers don't spoil their neighbours.
    writeText (folder, "Odd.sonavelroom", presetXml ("name=\"Odd\" room=\"Rooms/Foyer\"",
                                                     "<PARAMS size=\"1e4294967297\" tattack=\"0.5E998807907\" tsustain=\"-3\"/>"));
    rev::reloadRoomPresets();

    const auto odd = rev::findRoomPreset ("Odd");
    ASSERT_TRUE (odd);
    // The row stays in the list with the value 0; it isn't dropped.
    EXPECT_EQ (odd->params, (std::vector<RoomPreset::Param> { { PartRow::size, 0.0f } }));
    EXPECT_EQ (odd->tattack, 0.0f);
    EXPECT_EQ (odd->tsustain, -3.0f);
}

TEST_F (RoomPresets, WrittenPresetReadsBackWithItsFileLaidOutInOrder)
{
    RoomPreset written = preset ("Big snare", "Plates/Satin Snare");
    // Given out of row order on purpose: the preset reads back as preDelay, reverse, duck, while
    // the file lists its attributes alphabetically, with duck first.
    written.params = { { PartRow::duck, 20.0f }, { PartRow::preDelay, 12.5f }, { PartRow::reverse, 1.0f } };
    written.tattack = 30.0f;
    written.tsustain = -12.0f;
    // The two bands differ in type, frequency, gain and more, so mixing up the two equalisers on
    // the way to or from the file would show.
    written.roomEq[0] = { true, true, EqType::lowCut, 180.0f, 0.0f, 0.7071f, 24, rev::EqRole::lowCut };
    written.partEq[0] = { true, false, EqType::bandCut, 900.0f, -6.0f, 2.0f, 24, 0 };
    ASSERT_TRUE (rev::writeRoomPreset (written));

    // There is no reload in between: the write itself must make the preset available.
    const auto read = rev::findRoomPreset ("Big snare");
    ASSERT_TRUE (read);
    EXPECT_EQ (read->room, written.room);
    EXPECT_EQ (read->params, (std::vector<RoomPreset::Param> { { PartRow::preDelay, 12.5f }, { PartRow::reverse, 1.0f },
                                                                { PartRow::duck, 20.0f } }));
    EXPECT_EQ (read->tattack, 30.0f);
    EXPECT_EQ (read->tsustain, -12.0f);
    EXPECT_EQ (read->roomEq, written.roomEq);
    EXPECT_EQ (read->partEq, written.partEq);

    const auto xml = juce::parseXML (folder.getChildFile ("Big snare.sonavelroom"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeName (1), "name");
    EXPECT_EQ (xml->getAttributeName (2), "room");
    const auto* params = xml->getChildElement (0);
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->getTagName(), "PARAMS");
    juce::StringArray attributes;
    for (int i = 0; i < params->getNumAttributes(); ++i)
        attributes.add (params->getAttributeName (i));
    EXPECT_EQ (attributes, juce::StringArray ({ "duck", "predelay", "reverse", "tattack", "tsustain" }));
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "EQ");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "PARTEQ");
}

TEST_F (RoomPresets, WriteRefusesABlankNameOrAnEmptyRoom)
{
    // A name of nothing but blanks counts as no name. The folder is checked too, because a refusal
    // must leave no file behind.
    EXPECT_FALSE (rev::writeRoomPreset (preset ("  ", "Rooms/Foyer")));
    EXPECT_FALSE (rev::writeRoomPreset (preset ("Name", "")));
    EXPECT_TRUE (fileNames (folder).isEmpty());
}

TEST_F (RoomPresets, FileNameDropsWhatFileNamesMayNotHold)
{
    // Outer blanks are trimmed and the colon and slash are removed, not replaced, so \"big/wide\"
    // closes up to \"bigwide\".
    EXPECT_EQ (rev::roomPresetFile ("  Hall: big/wide  "), "Hall bigwide");
    // Nothing is left of this name, so the file falls back to \"Preset\". The preset itself keeps
    // its full name and is found by it below.
    EXPECT_EQ (rev::roomPresetFile ("\"?*<>|"), "Preset");
    ASSERT_TRUE (rev::writeRoomPreset (preset ("\"?*<>|", "Rooms/Foyer")));
    EXPECT_EQ (fileNames (folder), juce::StringArray ("Preset.sonavelroom"));
    EXPECT_TRUE (rev::findRoomPreset ("\"?*<>|"));
}

TEST_F (RoomPresets, WriteKeepsAnotherPresetThatOwnsTheSameFileName)
{
    // \"A/B\" loses its slash and takes AB.sonavelroom. The preset really called \"AB\" then finds
    // that file owned by another name and moves on to \"AB 2\", instead of overwriting it.
    ASSERT_TRUE (rev::writeRoomPreset (preset ("A/B", "Rooms/Foyer")));
    ASSERT_TRUE (rev::writeRoomPreset (preset ("AB", "Halls/Abbey")));
    EXPECT_EQ (fileNames (folder), juce::StringArray ({ "AB 2.sonavelroom", "AB.sonavelroom" }));
    EXPECT_EQ (rev::findRoomPreset ("A/B")->room, "Rooms/Foyer");
    EXPECT_EQ (rev::findRoomPreset ("AB")->room, "Halls/Abbey");

    // The owner of a numbered file must be recognised by the name it holds; going by the file name
    // would overwrite \"A/B\" or start an \"AB 3\".
    ASSERT_TRUE (rev::writeRoomPreset (preset ("AB", "Halls/Temple")));
    EXPECT_EQ (fileNames (folder), juce::StringArray ({ "AB 2.sonavelroom", "AB.sonavelroom" })) << "same name: replaced in place";
    EXPECT_EQ (rev::findRoomPreset ("AB")->room, "Halls/Temple");
}

TEST_F (RoomPresets, Rename)
{
    struct Case
    {
        const char* name;
        const char* oldName;
        const char* newName;
        bool result;
        std::vector<const char*> listed;  // in natural order, blanks skipped
        std::vector<const char*> files;
        const char* failure = "";         // what a refusal says
    };
    // Each row starts from \"Hall A\", \"Hall B\" and \"Hall?\", the last of which is stored as
    // Hall.sonavelroom. New names are trimmed, and clash with another preset's name whatever the
    // case of the letters, though a preset may change the case of its own. A clash of file names
    // alone is no refusal: \"Hall:\" also comes down to \"Hall\", which \"Hall?\" owns, so it gets
    // \"Hall 2\". Renaming \"Hall?\" to \"Hall\" keeps its file, as the owner is the preset
    // itself.
    const Case cases[] = {
        { "to its own name", "Hall A", "Hall A", true, { "Hall?", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" } },
        { "to a free name", "Hall A", " Hall C ", true, { "Hall?", "Hall B", "Hall C" },
          { "Hall B.sonavelroom", "Hall C.sonavelroom", "Hall.sonavelroom" } },
        { "to another preset's name", "Hall A", "Hall B", false, { "Hall?", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" }, "Another preset is already called \"Hall B\"." },
        { "to another preset's name in other letters", "Hall A", "HALL b", false, { "Hall?", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" }, "Another preset is already called \"HALL b\"." },
        { "to its own name in other letters", "Hall A", "HALL A", true, { "Hall?", "HALL A", "Hall B" },
          { "HALL A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" } },
        { "to a blank name", "Hall A", "   ", false, { "Hall?", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" }, "A preset needs a name." },
        { "of an unknown preset", "Hall D", "Hall E", false, { "Hall?", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" }, "There is no preset called \"Hall D\" any more." },
        { "onto its own file name", "Hall?", "Hall", true, { "Hall", "Hall A", "Hall B" },
          { "Hall A.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" } },
        { "onto the file name of another preset", "Hall A", "Hall:", true, { "Hall:", "Hall?", "Hall B" },
          { "Hall 2.sonavelroom", "Hall B.sonavelroom", "Hall.sonavelroom" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testfixtures::emptyFolder (folder);
        ASSERT_TRUE (rev::writeRoomPreset (preset ("Hall A", "Halls/Abbey")));
        ASSERT_TRUE (rev::writeRoomPreset (preset ("Hall B", "Halls/Temple")));
        ASSERT_TRUE (rev::writeRoomPreset (preset ("Hall?", "Halls/Gym")));
        const auto before = folder.getChildFile ("Hall A.sonavelroom").getLastModificationTime();
        // Lets the clock move on, so that a needless rewrite of the file would show as a later
        // modification time.
        juce::Thread::sleep (5);

        const auto renamed = rev::renameRoomPreset (c.oldName, c.newName);
        EXPECT_EQ (static_cast<bool> (renamed), c.result) << renamed.failure;
        EXPECT_EQ (renamed.failure, c.failure);
        EXPECT_EQ (listedNames(), juce::StringArray (c.listed.data(), static_cast<int> (c.listed.size())));
        EXPECT_EQ (fileNames (folder), juce::StringArray (c.files.data(), static_cast<int> (c.files.size())));
        // One side must be a juce::String to compare the text; two plain char pointers would
        // compare addresses.
        if (juce::String (c.oldName) == c.newName)
        {
            EXPECT_EQ (folder.getChildFile ("Hall A.sonavelroom").getLastModificationTime(), before) << "nothing written";
        }
    }
    // Relies on the last row of the table, whose files are still in the folder: the renamed preset
    // must keep the room of \"Hall A\". A row added after it would break this check.
    EXPECT_EQ (rev::findRoomPreset ("Hall:")->room, "Halls/Abbey");
}

TEST_F (RoomPresets, NewUserNamesCountUpFromTheBase)
{
    ASSERT_EQ (rev::newUserRoomPresetName ("Vast Hall"), "Vast Hall (User)");
    // The name must be saved before the next one is asked for, since asking alone reserves
    // nothing. The first name carries no number, so the count goes on with 2.
    ASSERT_TRUE (rev::writeRoomPreset (preset (rev::newUserRoomPresetName ("Vast Hall"), "Halls/Vast Hall")));
    ASSERT_EQ (rev::newUserRoomPresetName ("Vast Hall"), "Vast Hall (User 2)");
    ASSERT_TRUE (rev::writeRoomPreset (preset (rev::newUserRoomPresetName ("Vast Hall"), "Halls/Vast Hall")));
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Vast Hall (User)", "Vast Hall (User 2)" }));
    EXPECT_EQ (rev::newUserRoomPresetName ("Vast Hall"), "Vast Hall (User 3)");
}

TEST (RoomPresetNames, BaseNameComesFromTheLibraryOrTheIdentifier)
{
    struct Case { const char* id; const char* libraryName; const char* base; };
    // A library name that isn't blank wins and is kept whole. Otherwise the part after the last
    // slash is used, or the whole identifier if it has no slash. For a file only the last
    // extension goes, so \"My Room.v2.wav\" gives \"My Room.v2\", and outer blanks are trimmed.
    // When nothing remains the name is \"Room\".
    const Case cases[] = {
        { "Halls/Vast Hall", "Vast Hall (Wide)", "Vast Hall (Wide)" },
        { "Halls/Vast Hall", "", "Vast Hall" },
        { "file:/home/me/IRs/My Room.v2.wav", "", "My Room.v2" },
        { "file:/home/me/IRs/ Spaced .wav", "", "Spaced" },
        { "odd id", "", "odd id" },
        { "Halls/", "", "Room" },
        { "", "  ", "Room" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rev::roomPresetBaseName (c.id, c.libraryName), c.base) << c.id;
}

TEST (RoomPresetNames, PresetFromSceneHoldsTheShapeRowsTransientsAndEqs)
{
    rev::SourceScene scene;
    scene.setRoomId (2, "Rooms/Foyer");
    scene.setValue (2, PartRow::decay, 180.0f);
    scene.setValue (2, PartRow::mix, 55.0f);
    scene.setValue (2, PartRow::tSustain, -20.0f);
    rev::Eq eq {};
    eq[0] = { true, true, EqType::bell, 700.0f, -2.0f, 1.0f, 24, 0 };
    scene.setRoomEq (2, eq);

    const auto p = rev::roomPresetFromScene (scene, 2, "Foyer (User)");
    EXPECT_EQ (p.name, "Foyer (User)");
    EXPECT_EQ (p.room, "Rooms/Foyer");
    // Rows that were not set are stored too, here with 0, so a preset from a scene has a fixed 11
    // rows in row order. The sustain value goes to its own field instead.
    ASSERT_EQ (p.params.size(), 11u);
    EXPECT_EQ (p.params[0], (RoomPreset::Param { PartRow::preDelay, 0.0f }));
    EXPECT_EQ (p.params[2], (RoomPreset::Param { PartRow::decay, 180.0f }));
    EXPECT_EQ (p.params[8], (RoomPreset::Param { PartRow::reverse, 0.0f }));
    EXPECT_EQ (p.params[10], (RoomPreset::Param { PartRow::duck, 0.0f }));
    EXPECT_EQ (p.tsustain, -20.0f);
    EXPECT_EQ (p.roomEq, eq);
    EXPECT_EQ (p.partEq, rev::Eq {});
}

// Names far longer than a file name may be, in characters of one to four bytes: the preset keeps its
// whole name, its file name is cut by bytes at a character so that it and its side file fit, and a
// second long name that shares the cut part gets a file of its own.
TEST_F (RoomPresets, LongNamesOfEveryCharacterWidthSaveAndRename)
{
    const auto repeated = [] (const char* character, int count) {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text += juce::String::fromUTF8 (character);
        return text;
    };
    struct Case { const char* name; const char* character; };
    const Case cases[] = { { "1-byte", "a" }, { "2-byte", "\xc3\xa9" }, { "3-byte", "\xe6\xad\x8c" }, { "4-byte", "\xf0\x9f\x8e\xb5" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testfixtures::emptyFolder (folder);
        // 100 characters take 100 to 400 bytes, depending on their width, and 300 take 300 to
        // 1200. The first name is also the beginning of the second, so their cut file names can
        // coincide.
        const auto first = repeated (c.character, 100);
        const auto second = repeated (c.character, 300);
        ASSERT_TRUE (rev::writeRoomPreset (preset ("Short", "Rooms/Foyer")));
        const auto renamed = rev::renameRoomPreset ("Short", first);
        ASSERT_TRUE (renamed) << renamed.failure;
        // The \" B\" lies far behind the cut, so the file name can't tell this preset from others
        // with the same beginning.
        const auto written = rev::writeRoomPreset (preset (second + " B", "Halls/Abbey"));
        ASSERT_TRUE (written) << written.failure;

        ASSERT_TRUE (rev::findRoomPreset (first).has_value()) << "the whole name is kept";
        ASSERT_TRUE (rev::findRoomPreset (second + " B").has_value());
        EXPECT_NE (rev::findRoomPreset (first)->file, rev::findRoomPreset (second + " B")->file);
        // Two files, not three: the rename must have removed the one of \"Short\".
        EXPECT_EQ (fileNames (folder).size(), 2);
        for (const auto& name : fileNames (folder))
        {
            EXPECT_LE (name.getNumBytesAsUTF8() + rev::platform::sideNameExtraBytes, rev::platform::maxFileNameBytes) << name;
            // Takes off the extension and whatever follows the first blank, such as an added
            // number. The rest must be a beginning of the long name; a cut inside a character
            // would leave something that doesn't match.
            EXPECT_TRUE (second.startsWith (name.upToLastOccurrenceOf (".", false, false).upToFirstOccurrenceOf (" ", false, false)))
                << "cut at a character: " << name;
        }
    }
}

// A file that cannot be written (a folder stands under its name): the rename is refused with the
// file's name and the reason, and the preset keeps its old name and file.
TEST_F (RoomPresets, ARenameWhoseFileCannotBeWrittenSaysWhy)
{
    ASSERT_TRUE (rev::writeRoomPreset (preset ("Hall A", "Halls/Abbey")));
    // Creating the inner file also creates its parent, so a folder that isn't empty now bears the
    // name of the preset file. It belongs to no preset, so the rename aims at this very name and
    // doesn't move on to \"Hall C 2\".
    ASSERT_TRUE (folder.getChildFile ("Hall C.sonavelroom").getChildFile ("blocker").create());
    const auto renamed = rev::renameRoomPreset ("Hall A", "Hall C");
    EXPECT_FALSE (renamed);
    EXPECT_EQ (renamed.failure, "Couldn't save \"Hall C.sonavelroom\" in " + folder.getFullPathName() + " (is a directory). (error 502)");
    EXPECT_TRUE (rev::findRoomPreset ("Hall A").has_value());
    EXPECT_TRUE (folder.getChildFile ("Hall A.sonavelroom").existsAsFile());
}
