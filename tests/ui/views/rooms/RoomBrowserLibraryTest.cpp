/*
 * Drives the room browser's handling of what the user owns: preset rows that can be renamed or
 * deleted from a popup menu, and impulse response files loaded from disk. Each test puts parts of
 * the fake model into a known state, opens the browser for one part, acts through clicks, keys and
 * menu items, then checks the scene, the files, the undo history and the texts shown. Menu answers
 * and chooser answers arrive through the message loop, so the helpers pump it before anything is
 * checked. The file chooser and the Trash move are replaced through static test hooks, which are
 * cleared again after each test.
 */
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "tests/support/LogLines.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/views/rooms/RoomBrowserFixture.h"
#include "tests/ui/support/ComponentPainter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace
{
using browsertest::BrowserTest;
using rev::PartRow;
using rev::ui::RoomBrowser;
namespace fs = std::filesystem;

// A snapshot of one part's whole row of values, so that a single comparison shows that no
// parameter moved.
std::array<float, rev::kPartParamCount> valuesOf (const rev::SourceScene& scene, int part)
{
    std::array<float, rev::kPartParamCount> values {};
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = scene.values[(size_t) part][row].load();
    return values;
}

/** The popup menu window on screen, or nullptr. */
juce::Component* openMenu()
{
    // A popup menu is a desktop window of its own and not a child of the browser, so it is looked
    // up by window name. The isShowing test passes over a menu that is already hidden but not yet
    // destroyed.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isShowing())
            return window;
    return nullptr;
}

/** The menu's items as a screen reader sees them: (title, its accessibility handler). */
std::vector<std::pair<juce::String, juce::AccessibilityHandler*>> menuItems (juce::Component& menu)
{
    // The handlers belong to the item components, so the pointers are good only while the menu
    // exists. Children without a handler or with another role, such as separators, are left out.
    std::vector<std::pair<juce::String, juce::AccessibilityHandler*>> items;
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            items.emplace_back (handler->getTitle(), handler);
    return items;
}

juce::StringArray menuTitles (juce::Component& menu)
{
    juce::StringArray titles;
    for (const auto& item : menuItems (menu))
        titles.add (item.first);
    return titles;
}

/** Chooses an item of the open menu as a click would, then lets the menu's callback run. */
void chooseFromMenu (const juce::String& title)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // A title that is not in the menu presses nothing. The menu then stays open and the wait below
    // fails after 3 seconds.
    for (const auto& [text, handler] : menuItems (*menu))
        if (text == title)
            handler->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (frametest::pumpUntil ([] { return openMenu() == nullptr; }, 3000));
    // The window goes before the chosen item's callback has run, so the loop needs this extra time
    // before the caller checks results.
    frametest::pumpFor (50);
}

// Dismissing takes effect through the message loop, hence the wait. Running out of time here does
// not fail a test, and with no menu open it returns quickly.
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    frametest::pumpUntil ([] { return openMenu() == nullptr; }, 3000);
}

/** The browser with the menu window drawn where it lies on the screen. */
void paintWithMenuToPng (juce::Component& view, juce::Component& menu, const std::string& name)
{
    auto image = uitest::paintAt (view, 1.0f);
    {
        juce::Graphics g (image);
        // Both positions are taken on the screen, so their difference is the menu's place within
        // the browser's image.
        const auto at = menu.getScreenPosition() - view.getScreenPosition();
        g.drawImageAt (menu.createComponentSnapshot (menu.getLocalBounds()), at.x, at.y);
    }
    const auto file = uitest::artefactFolder().getChildFile (name + ".png");
    // juce::FileOutputStream appends to an existing file, so a picture from an earlier run has to
    // go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Starts each test with two presets, "Warm Vocal" and "Other", and adds helpers for finding rows
// and typing into the rename field.
class PresetRowTest : public BrowserTest
{
public:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Written after the base SetUp, which deletes all preset files.
        writePreset ("Warm Vocal", "Plates/Vocal Plate");
        writePreset ("Other", "Halls/Grand Hall");
    }

    void TearDown() override
    {
        // An open menu and the Trash hook both outlive the fixture, so a test that stops halfway
        // would otherwise hand them to the next one.
        closeMenus();
        rev::platform::Trash::setRenameSeamForTesting ({});
    }

    static void writePreset (const juce::String& name, const juce::String& room)
    {
        rev::RoomPreset preset;
        preset.name = name;
        preset.room = room;
        preset.params = { { PartRow::decay, 140.0f } };
        ASSERT_TRUE (rev::writeRoomPreset (preset));
    }

    /** Puts a part on a preset with a room and settings of its own. */
    void usePreset (int part, const juce::String& name, const juce::String& room, float decay)
    {
        // The room and decay may differ from those in the preset file, since a part keeps the name
        // after its settings are changed. The values go straight into the scene, without the
        // browser.
        model.scene.setRoomId (part, room);
        model.scene.setValue (part, PartRow::decay, decay);
        model.scene.setPresetName (part, name);
    }

    // Looks only among the rows now listed, so the tab and the search text decide what can be
    // found; -1 means not listed.
    int rowOf (const juce::String& id) const
    {
        const auto ids = rowIds();
        const auto found = std::find (ids.begin(), ids.end(), id.toStdString());
        return found == ids.end() ? -1 : static_cast<int> (found - ids.begin());
    }

    /** The middle of a row's name, in the browser's coordinates. */
    juce::Point<float> rowPoint (int row)
    {
        auto& list = browser->getList();
        const auto rowArea = list.getRowPosition (row, true);
        // The row's position is relative to the list, so the list's own offset is added. 200 falls
        // inside the name column: the rename field that covers the name starts at 136 and is at
        // least 160 wide, reaching 296 or more.
        return juce::Point<int> (list.getX() + 200, list.getY() + rowArea.getCentreY()).toFloat();
    }

    void typeAndPress (const juce::String& text, int keyCode)
    {
        // The assertion leaves this helper only, not the calling test. The key goes to the field
        // and not to the browser, where Return and Escape end the whole visit.
        auto* field = browser->getRenameField();
        ASSERT_NE (field, nullptr);
        field->setText (text, false);
        uitest::pressKey (*field, keyCode);
        frametest::pumpFor (100);
    }
};
} // namespace

TEST_F (PresetRowTest, DeletingAPresetTrashesItsFileAndEmptiesTheNameOfEveryPartUsingIt)
{
    for (const bool trashWorks : { true, false })
    {
        SCOPED_TRACE (trashWorks ? "into the Trash" : "the Trash move fails");
        const auto trash = rev::platform::trashFolder();
        // Without this the file trashed in the first round would still be there in the second,
        // which expects no trashed copy.
        fs::remove_all (trash);
        // Makes the move into the Trash report failure. The checks below still expect the preset
        // to be gone, only without a copy in the Trash.
        if (! trashWorks)
            rev::platform::Trash::setRenameSeamForTesting ([] (const auto&, const auto&) { return false; });
        // The first round deletes this preset, so it is written again for the second.
        writePreset ("Warm Vocal", "Plates/Vocal Plate");
        // The path is kept now because the preset can no longer be looked up once it is deleted.
        const auto file = rev::findRoomPreset ("Warm Vocal")->file;
        // Part 1 matches the preset, part 3 has its name with another room and decay, and part 4
        // uses a different preset. The deletion must empty the first two names and leave the
        // third.
        usePreset (1, "Warm Vocal", "Plates/Vocal Plate", 140.0f);
        usePreset (3, "Warm Vocal", "Rooms/Drum Room", 60.0f);
        usePreset (4, "Other", "Halls/Grand Hall", 140.0f);
        const auto before1 = valuesOf (model.scene, 1);
        const auto before3 = valuesOf (model.scene, 3);

        browser->open (0);
        clickOn (browser->tabBounds (presetsTab()));
        const int row = rowOf ("preset:Warm Vocal");
        ASSERT_GE (row, 0);
        browser->presetMenu (row, { 300, 300 });
        chooseFromMenu ("Delete");

        EXPECT_EQ (rowIds(), std::vector<std::string> { "preset:Other" });
        EXPECT_FALSE (rev::findRoomPreset ("Warm Vocal").has_value());
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (model.scene.presetName (1), "");
        EXPECT_EQ (model.scene.presetName (3), "");
        EXPECT_EQ (model.scene.presetName (4), "Other");
        EXPECT_EQ (model.scene.roomId (1), "Plates/Vocal Plate");
        EXPECT_EQ (model.scene.roomId (3), "Rooms/Drum Room");
        // Deleting the preset takes away the name alone; the sound of the parts that used it stays
        // as it was.
        EXPECT_EQ (valuesOf (model.scene, 1), before1);
        EXPECT_EQ (valuesOf (model.scene, 3), before3);

        // The Trash keeps the file under "files" and a record of the same name plus ".trashinfo"
        // under "info". The record's Path line holds the original place with each space written as
        // %20.
        const auto trashed = trash / "files" / file.getFileName().toStdString();
        const auto info = trash / "info" / (file.getFileName() + ".trashinfo").toStdString();
        EXPECT_EQ (fs::exists (trashed), trashWorks);
        EXPECT_EQ (fs::exists (info), trashWorks);
        if (trashWorks)
        {
            EXPECT_TRUE (juce::File (info.string()).loadFileAsString().contains (
                "Path=" + file.getFullPathName().replace (" ", "%20") + "\n"));
        }
        browser->close (true);
        rev::platform::Trash::setRenameSeamForTesting ({});
    }
}

TEST_F (PresetRowTest, EscapeAfterDeletingThePresetThePartHadPutsNoMissingNameBack)
{
    // The part opens on "Warm Vocal", moves to "Other", and then one of the two is deleted. Escape
    // goes back to the state at opening: if "Warm Vocal" was deleted the name must end up empty,
    // if "Other" was deleted it returns to "Warm Vocal".
    struct Case
    {
        const char* name;
        const char* deleted;
        const char* nameAfterEscape;
    };
    const Case cases[] = {
        { "the part's own preset", "Warm Vocal", "" },
        { "another preset", "Other", "Warm Vocal" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each round deletes one of the two, so both are written afresh.
        writePreset ("Warm Vocal", "Plates/Vocal Plate");
        writePreset ("Other", "Halls/Grand Hall");
        usePreset (0, "Warm Vocal", "Plates/Vocal Plate", 140.0f);
        const auto before = valuesOf (model.scene, 0);

        browser->open (0);
        // Opening selects the row of the preset the part is on, and Escape has to bring the part
        // back to this state.
        ASSERT_EQ (selectedId(), "preset:Warm Vocal");
        // Selecting a row applies it at once, so the part has already left its first preset when
        // the deletion comes.
        browser->getList().selectRow (rowOf ("preset:Other"));
        EXPECT_EQ (model.scene.presetName (0), "Other");
        browser->presetMenu (rowOf (juce::String ("preset:") + c.deleted), { 300, 300 });
        chooseFromMenu ("Delete");
        ASSERT_TRUE (press (juce::KeyPress::escapeKey));

        EXPECT_EQ (model.scene.presetName (0), c.nameAfterEscape);
        EXPECT_EQ (model.scene.roomId (0), "Plates/Vocal Plate") << "the room and its settings come back";
        EXPECT_EQ (valuesOf (model.scene, 0), before);
    }
}

TEST_F (PresetRowTest, RenamingCommitsANewFreeNameAndKeepsTheFieldOpenOnAClash)
{
    struct Case
    {
        const char* name;
        const char* typed;
        int key;
        bool closes;
        const char* presetAfter;  // the part's preset name, and the preset that exists
    };
    // Spaces around the typed name are cut off, so "  Hot Vocal " becomes "Hot Vocal" and three
    // spaces count as empty, which closes the field without a rename. Names clash regardless of
    // case, so "OTHER" is refused because of "Other".
    const Case cases[] = {
        { "a new name", "  Hot Vocal ", juce::KeyPress::returnKey, true, "Hot Vocal" },
        { "another preset's name in other letters", "OTHER", juce::KeyPress::returnKey, false, "Warm Vocal" },
        { "Escape", "Hot Vocal", juce::KeyPress::escapeKey, true, "Warm Vocal" },
        { "an empty name", "   ", juce::KeyPress::returnKey, true, "Warm Vocal" },
        { "the same name", "Warm Vocal", juce::KeyPress::returnKey, true, "Warm Vocal" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::reloadRoomPresets();
        // The first case leaves the preset renamed, so it gets its old name back before the next
        // one starts from "Warm Vocal".
        if (rev::findRoomPreset ("Hot Vocal"))
        {
            ASSERT_TRUE (rev::renameRoomPreset ("Hot Vocal", "Warm Vocal"));
        }
        usePreset (2, "Warm Vocal", "Plates/Vocal Plate", 140.0f);
        // The model and its history are shared by all cases, so steps are counted from here and
        // not from zero.
        const auto stepsBefore = model.history.getEntries().size();

        browser->open (2);
        ASSERT_EQ (selectedId(), "preset:Warm Vocal");
        browser->renamePresetRow (selectedRow());
        auto* field = browser->getRenameField();
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "Warm Vocal");
        // "Warm Vocal" has 10 characters, so the whole name is selected and typing replaces it.
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, 10));
        typeAndPress (c.typed, c.key);

        EXPECT_EQ (browser->getRenameField() == nullptr, c.closes);
        EXPECT_EQ (model.scene.presetName (2), c.presetAfter);
        EXPECT_TRUE (rev::findRoomPreset (c.presetAfter).has_value());
        // Renaming happens inside the step that opening the browser began; it must neither close
        // that step nor add an entry.
        EXPECT_TRUE (model.history.isStepOpen());
        EXPECT_EQ (model.history.getEntries().size(), stepsBefore) << "the visit's step is still open";
        if (c.closes)
        {
            EXPECT_EQ (selectedId(), juce::String ("preset:") + c.presetAfter);
        }
        else
        {
            EXPECT_EQ (field->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xffe0705e));
            // The refused text stays and is selected in full, ready to be typed over.
            EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getText().length()));
            EXPECT_TRUE (rev::findRoomPreset ("Other").has_value());
            EXPECT_EQ (browser->resultsText(), "Another preset is already called \"OTHER\".") << "the refusal says why";
            uitest::paintToPng (*browser, "roombrowser-rename-clash");
            // Escape in the field gives up the rename and closes the field. The browser stays
            // open, so the Escape further down is the one that ends the visit.
            typeAndPress ("OTHER", juce::KeyPress::escapeKey);
            EXPECT_EQ (browser->getRenameField(), nullptr);
            EXPECT_FALSE (browser->resultsText().contains ("Another preset")) << "gone with the field";
            EXPECT_EQ (model.scene.presetName (2), "Warm Vocal");
        }

        // Going back to the state at opening must not bring back a name that no longer exists. In
        // the first case the part opened on "Warm Vocal" but returns to "Hot Vocal", since the
        // rename of the file stays.
        ASSERT_TRUE (press (juce::KeyPress::escapeKey));
        EXPECT_EQ (model.scene.presetName (2), c.presetAfter) << "Escape restores the renamed preset's new name";
        EXPECT_EQ (model.scene.roomId (2), "Plates/Vocal Plate");
    }
}

TEST_F (PresetRowTest, ARenameOfTheBrowsedPresetIsPartOfTheVisitsOneStep)
{
    usePreset (0, "Warm Vocal", "Plates/Vocal Plate", 140.0f);
    const auto stepsBefore = model.history.getEntries().size();
    browser->open (0);
    browser->renamePresetRow (selectedRow());
    typeAndPress ("Hot Vocal", juce::KeyPress::returnKey);
    ASSERT_EQ (browser->getRenameField(), nullptr);
    // The first Return was taken by the field; this one goes to the browser, confirms the visit
    // and closes its step.
    ASSERT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (model.scene.presetName (0), "Hot Vocal");
    // The visit adds exactly one entry, so one undo covers whatever was browsed and the rename
    // together.
    ASSERT_EQ (model.history.getEntries().size(), stepsBefore + 1);
    EXPECT_EQ (model.history.getEntries().back().name, "room change");
}

TEST_F (PresetRowTest, APopupClickOnAPresetRowOffersRenameAndDelete)
{
    struct Case
    {
        const char* name;
        int width;
        int keys;
        bool presetRow;
    };
    // The two widths give the rename field its different layouts. A factory room cannot be renamed
    // or deleted, so the same click on it must open no menu.
    const Case cases[] = {
        { "right click", 900, juce::ModifierKeys::rightButtonModifier, true },
        { "control click", 1400, juce::ModifierKeys::ctrlModifier, true },
        { "right click on a factory room", 900, juce::ModifierKeys::rightButtonModifier, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browser->setSize (c.width, 640);
        browser->open (0);
        clickOn (browser->tabBounds (c.presetRow ? presetsTab() : 0));
        const int row = c.presetRow ? rowOf ("preset:Warm Vocal") : 0;
        ASSERT_GE (row, 0);
        // The modifier decides the kind of click: the right button and Control with a click must
        // both count as asking for the menu.
        uitest::click (*browser, rowPoint (row), c.keys);
        auto* menu = openMenu();
        if (! c.presetRow)
        {
            EXPECT_EQ (menu, nullptr);
            browser->close (false);
            continue;
        }
        ASSERT_NE (menu, nullptr);
        EXPECT_EQ (menuTitles (*menu), juce::StringArray ("Rename", "Delete"));
        EXPECT_GE (menu->getWidth(), 140);
        if (c.width == 900)
            paintWithMenuToPng (*browser, *menu, "roombrowser-preset-menu");

        chooseFromMenu ("Rename");
        auto* field = browser->getRenameField();
        ASSERT_NE (field, nullptr);
        auto& list = browser->getList();
        const int visible = list.getVisibleRowWidth();
        // The field starts 136 from the list's left edge, 4 below the row's top, and is 32 high.
        // Its width is the visible width less 488 but at least 160: 649 gives 161, anything
        // narrower gives 160.
        EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (list.getX() + 136, list.getY() + list.getRowPosition (row, true).getY() + 4,
                                                             visible >= 649 ? visible - 488 : 160, 32));
        typeAndPress ("Warm Vocal", juce::KeyPress::escapeKey);
        browser->close (false);
    }
}

TEST_F (PresetRowTest, AMenuChoiceAfterTheBrowserIsGoneDoesNothing)
{
    browser->open (0);
    clickOn (browser->tabBounds (presetsTab()));
    browser->presetMenu (rowOf ("preset:Warm Vocal"), { 300, 300 });
    ASSERT_NE (openMenu(), nullptr);
    // The menu is a separate window and survives the browser, so its callback runs with the
    // browser already destroyed. It has to notice that and leave the preset alone.
    browser.reset();
    chooseFromMenu ("Delete");
    EXPECT_TRUE (rev::findRoomPreset ("Warm Vocal").has_value());
}

//==============================================================================

namespace
{
// Answers the browser's file chooser with a given file, so that no system dialog opens.
class ImportTest : public BrowserTest
{
public:
    // The hook is static and refers to local variables of the last load() call, so it must not
    // stay set after the test.
    void TearDown() override { RoomBrowser::setFileChooserSeamForTesting ({}); }

    /** Lets the browser's chooser answer `file`, clicks "Load IR file..." and waits for the answer. */
    void load (const juce::File& file)
    {
        // Shows that one click asks exactly once. It is checked before the loop is pumped, so the
        // chooser has to be asked during the click itself.
        int asked = 0;
        RoomBrowser::setFileChooserSeamForTesting ([&] (const juce::String& title, const juce::String& patterns) {
            ++asked;
            EXPECT_EQ (title, "Load an impulse response");
            EXPECT_EQ (patterns, "*.wav;*.aif;*.aiff;*.flac");
            return file;
        });
        clickOn (browser->getLoadButton().getBounds());
        EXPECT_EQ (asked, 1);
        frametest::pumpFor (100);
    }
};

// Half a second of mono noise, 24000 samples at 48000 Hz, fading by a factor of exp(-8), about 70
// dB. The fixed seed makes the file the same in each run.
juce::File writeDecayingNoise (const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> samples (24000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = noise (random) * std::exp (-8.0f * static_cast<float> (i) / 24000.0f);
    testsupport::writeWav (file.getFullPathName().toStdString(), { samples }, 48000);
    return file;
}

// The name ends in .wav but the content is not audio, so the failure has to come from reading the
// file and not from its extension.
juce::File writeRandomBytes (const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    juce::MemoryBlock bytes (3000);
    juce::Random random (5);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST_F (ImportTest, ALoadedFileIsImportedAndAppliedOrItsFailureShownInRed)
{
    const auto good = writeDecayingNoise ("my-hall.wav");
    const auto bad = writeRandomBytes ("noise-bytes.wav");
    const auto goodId = "file:" + good.getFullPathName();
    const auto folder = good.getParentDirectory();
    enum class Outcome { imported, failed, nothing };
    // The steps run in order on one open browser and build on each other: the failure message must
    // still stand after the cancel and the folder, and go away with the next good file.
    struct Step
    {
        const char* name;
        juce::File file;
        Outcome outcome;
        juce::String message;  // the results line afterwards, when it is a message
    };
    const juce::String failure ("Couldn't read noise-bytes.wav as audio. (error 501)");
    const Step steps[] = {
        { "a good file", good, Outcome::imported, {} },
        { "the same file again", good, Outcome::imported, {} },
        { "random bytes", bad, Outcome::failed, failure },
        { "a cancel", juce::File(), Outcome::nothing, failure },
        { "a folder", folder, Outcome::nothing, failure },
        { "the good file after a failure", good, Outcome::imported, {} },
    };
    constexpr int part = 1;
    browser->open (part);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // Each step starts on the Rooms tab with a search, a factory room and the room switched
        // off. A success has to change all of these, and any other outcome must change none.
        clickOn (browser->tabBounds (familyTab ("Rooms")));
        search ("room");
        model.scene.setRoomId (part, "Rooms/Drum Room");
        model.scene.setValue (part, PartRow::roomOn, 0.0f);
        // A copy, because the list is compared with its later state.
        const auto importedBefore = rev::IrLibrary::instance().importedIrs();
        const auto rowsBefore = rowIds();
        // Taken just before loading, so that records of earlier steps are not counted.
        const auto from = testsupport::nextLogSequence();

        load (s.file);

        const auto records = testsupport::logLinesSince (from, "D 0x0501");
        const auto& imported = rev::IrLibrary::instance().importedIrs();
        if (s.outcome == Outcome::imported)
        {
            EXPECT_EQ (records, std::vector<std::string> { "D 0x0501 1 0" });
            ASSERT_FALSE (imported.isEmpty());
            EXPECT_EQ (imported[0], goodId);
            // The search starts at index 1, behind the entry just checked, so loading the same
            // file again must not leave a second one.
            EXPECT_EQ (imported.indexOf (goodId, false, 1), -1) << "one entry per file";
            EXPECT_EQ (browser->getTab(), importedTab());
            // The sort mode is reset and the search emptied, because the old search for "room"
            // could hide the new row.
            EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortRelevance);
            EXPECT_EQ (browser->getSearchField().getText(), "");
            EXPECT_EQ (selectedId(), goodId);
            EXPECT_EQ (model.scene.roomId (part), goodId);
            EXPECT_EQ (model.scene.values[part][PartRow::roomOn].load(), 1.0f);
            EXPECT_FALSE (browser->resultsText().startsWith ("Couldn't"));
            continue;
        }
        // A failed read is logged with the same 501 that the message shows. A cancel or a folder
        // is no attempt at all and logs nothing.
        EXPECT_EQ (records, s.outcome == Outcome::failed ? std::vector<std::string> { "D 0x0501 0 501" } : std::vector<std::string> {});
        if (s.outcome == Outcome::failed)
        {
            EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0703"), std::vector<std::string> { "D 0x0703 501 2" });
        }
        EXPECT_EQ (imported, importedBefore);
        EXPECT_EQ (browser->getTab(), familyTab ("Rooms"));
        EXPECT_EQ (rowIds(), rowsBefore);
        EXPECT_EQ (model.scene.roomId (part), "Rooms/Drum Room");
        EXPECT_EQ (model.scene.values[part][PartRow::roomOn].load(), 0.0f);
        // For the cancel and the folder this is the message left by the random bytes before them.
        EXPECT_EQ (browser->resultsText(), s.message);
        if (s.outcome == Outcome::failed)
        {
            uitest::paintToPng (*browser, "roombrowser-import-failed");
            // Leaves the browser on another tab, which does no harm because the next step begins
            // by choosing Rooms again.
            clickOn (browser->tabBounds (0));
            EXPECT_EQ (browser->resultsText(), failure) << "the message outlasts a change of tab";
        }
    }
}
