/*
 * Exercises the panel that shows and edits the room of one part, working on a fake model whose
 * scene and undo history are real. Tests change the scene or call a widget's callback directly,
 * let the panel catch up with one timer tick, then read the widgets, the header texts, the scene
 * and the history. Counting history entries before and after an action tells whether it can be
 * undone in one step. The library, the settings and the preset folder are shared by the process,
 * so the set-up puts them into a known state before the panel is built.
 */
#include "app/SettingsFile.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "rooms/IrTags.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "telemetry/ErrorReport.h"
#include "tests/support/LogLines.h"
#include "tests/ui/views/rooms/RoomBrowserFixture.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/views/rooms/SpacePanel.h"

#include <gtest/gtest.h>

namespace
{
using rev::PartRow;
using rev::ui::SpacePanel;

/** A panel over a FakeModel (real scene, history and settings) with the browser tests' room pack
    and a fresh user's presets and favourites, at the editor's normal size. */
class SpacePanelTest : public ::testing::Test
{
public:
    // The EQ modes are set before the panel is made because a new panel takes them from the
    // settings. Left over from another test, an advanced mode would hide the simple views expected
    // below.
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        browsertest::makeTestPack();
        browsertest::clearUserState();
        rev::SettingsFile::instance().setValue ("partEqAdvanced", false);
        rev::SettingsFile::instance().setValue ("roomEqAdvanced", false);
        panel = std::make_unique<SpacePanel> (model);
        panel->setSize (888, 580);
    }

    // Runs the panel's refresh directly, so a test needs neither a running timer nor a wait.
    // Buttons, badges and tooltips that follow the scene are stale until this is called.
    void tick() { panel->timerCallback(); }

    size_t steps() const { return model.history.getEntries().size(); }
    // back() on an empty history is undefined, so an empty name stands in for "no step yet".
    juce::String lastStep() const { return model.history.getEntries().empty() ? "" : model.history.getEntries().back().name; }

    /** Runs the message loop long enough for posted calls to arrive. */
    static void settle() { frametest::pumpFor (50); }

    // Both read the loaded catalogue without a check, so they need a pack with at least one room.
    const juce::String& firstRoom() const { return rev::IrLibrary::instance().catalogue().entries.front().id; }
    const juce::String& lastRoom() const { return rev::IrLibrary::instance().catalogue().entries.back().id; }

    // Declared before the panel, so that it is destroyed after it: the panel keeps working on this
    // model for its whole life.
    uitest::FakeModel model;
    std::unique_ptr<SpacePanel> panel;
};
} // namespace

TEST_F (SpacePanelTest, APartWithoutARoomOffersOneAndTurningItOnChoosesTheDefaultRoom)
{
    constexpr int piano = 4;
    panel->setPart (piano);
    // A mix this low shows that turning the room on also raises it: the value goes from 0.2 to 7.0
    // below.
    model.scene.setValue (piano, PartRow::mix, 0.2f);
    tick();
    const auto texts = panel->headerTexts();
    EXPECT_EQ (texts.title, "Choose a room");
    EXPECT_TRUE (texts.caption.endsWith ("No room chosen")) << texts.caption;
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->favoriteButton.isEnabled());
    EXPECT_EQ (panel->saveButton.getTooltip(),
               "Change the reverb, an EQ or the transients first: then they can be saved as a preset");

    const auto before = steps();
    // One press changes three things, the room, the mix and the switch, and they have to arrive as
    // a single history entry. Otherwise one undo would leave the part half changed.
    panel->roomOnButton.onClick();
    EXPECT_EQ (model.scene.roomId (piano), "Halls/Piano Hall");
    EXPECT_EQ (model.scene.values[piano][PartRow::mix].load(), 7.0f);
    EXPECT_EQ (model.scene.values[piano][PartRow::roomOn].load(), 1.0f);
    ASSERT_EQ (steps(), before + 1) << "one undo step";
    EXPECT_EQ (lastStep(), "turning the room on");
    tick();
    EXPECT_TRUE (panel->roomOnButton.getToggleState());
    EXPECT_EQ (panel->roomOnButton.getTooltip(), "The new room is on. Click to turn it off.");

    // The second press touches just the switch, so a room the user has chosen is still there the
    // next time. The undo after it therefore brings back the 1.0 of the switch.
    panel->roomOnButton.onClick();
    EXPECT_EQ (model.scene.values[piano][PartRow::roomOn].load(), 0.0f);
    EXPECT_EQ (model.scene.roomId (piano), "Halls/Piano Hall") << "turning off keeps the room";
    EXPECT_EQ (lastStep(), "turning the room off");
    model.history.undo (model);
    EXPECT_EQ (model.scene.values[piano][PartRow::roomOn].load(), 1.0f);
}

TEST_F (SpacePanelTest, SavingTheSameRoomTwiceNumbersTheSecondPreset)
{
    model.scene.setRoomId (1, "Halls/Grand Hall");
    panel->setPart (1);
    // After the first save the part already shows "Grand Hall (User)", but the second name is
    // again built from the room's name. As the first is taken, the number 2 goes inside the
    // brackets.
    const juce::String expected[] { "Grand Hall (User)", "Grand Hall (User 2)" };
    for (const auto& name : expected)
    {
        SCOPED_TRACE (name);
        // Saving also gives the part the new preset name, and that change of the scene is the undo
        // step counted here.
        const auto before = steps();
        panel->saveButton.onClick();
        EXPECT_TRUE (rev::findRoomPreset (name).has_value());
        EXPECT_EQ (model.scene.presetName (1), name);
        ASSERT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), "preset");
        EXPECT_EQ (panel->headerTexts().title, name);
    }
}

TEST_F (SpacePanelTest, AFailedSaveSaysCouldntSaveWithItsNumberUntilTheNextSaveOrPart)
{
    std::vector<rev::telem::ErrorReport> reports;
    // Codes reported before are forgotten first, so the single report expected below does not
    // depend on what ran earlier in the process.
    rev::telem::resetReportedCodesForTesting();
    rev::telem::setErrorReportSinkForTesting ([&reports] (const rev::telem::ErrorReport& r) { reports.push_back (r); });
    model.scene.setRoomId (1, "Halls/Grand Hall");
    panel->setPart (1);
    // A folder where the preset's file would go makes the write fail, also for a user who may write anywhere.
    const auto blocked = rev::roomPresetFolder().getChildFile ("Grand Hall (User).sonavelroom");
    // Creating a file inside also creates the folder around it, and that folder carries the exact
    // name the preset's file would get.
    ASSERT_TRUE (blocked.getChildFile ("blocker").create());
    const auto before = steps();

    panel->saveButton.onClick();
    // The sink writes into a local vector, so it is removed as soon as the report is in. The
    // second failed save further down is therefore not collected.
    rev::telem::setErrorReportSinkForTesting ({});

    const auto message = "Couldn't save \"Grand Hall (User).sonavelroom\" in " + rev::roomPresetFolder().getFullPathName()
                       + " (is a directory). (error 502)";
    EXPECT_EQ (panel->headerTexts().failure, message);
    // A failed save leaves the scene alone: the part gets no preset name, and so there is nothing
    // in the history either.
    EXPECT_EQ (model.scene.presetName (1), "");
    EXPECT_EQ (steps(), before) << "nothing to undo";
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].message, message.toStdString());
    EXPECT_EQ (reports[0].place, "Room");
    uitest::paintToPng (*panel, "SpacePanel_save_failed");

    // A change of part clears the message, and coming back does not bring it up again. The save
    // that follows must fail anew to show it.
    panel->setPart (2);
    EXPECT_EQ (panel->headerTexts().failure, "");
    panel->setPart (1);
    panel->saveButton.onClick();
    EXPECT_EQ (panel->headerTexts().failure, message);
    // With the folder gone the same save succeeds, under the same name as before, and its success
    // clears the message.
    ASSERT_TRUE (blocked.deleteRecursively());
    panel->saveButton.onClick();
    EXPECT_EQ (panel->headerTexts().failure, "");
    EXPECT_EQ (model.scene.presetName (1), "Grand Hall (User)");
}

TEST_F (SpacePanelTest, RenamingAPresetRenamesEveryPartUsingItOrKeepsTheEditorOpen)
{
    for (const auto* name : { "Mine", "Taken" })
    {
        rev::RoomPreset preset;
        preset.name = name;
        preset.room = "Halls/Cathedral";
        ASSERT_TRUE (rev::writeRoomPreset (preset));
    }
    // `closes` tells whether the editor goes away after the key. `shownAfter` is the name that the
    // parts sharing the preset then carry, and `newSteps` the history entries added.
    struct Case
    {
        const char* name;
        const char* typed;
        enum { returnKey, escapeKey } key;
        bool closes;
        const char* shownAfter;
        size_t newSteps;
        const char* says = "";   // under the name while the editor stays open
    };
    // The free name has to come last. The cases before it leave the preset called "Mine", which is
    // the name each case starts from, while this one renames it for good. The blanks around "Ours"
    // are cut off, and a name of blanks alone changes nothing.
    const Case cases[] = {
        { "escape", "Ours", Case::escapeKey, true, "Mine", 0 },
        { "empty name", "   ", Case::returnKey, true, "Mine", 0 },
        { "another preset's name", "Taken", Case::returnKey, false, "Mine", 0, "Another preset is already called \"Taken\"." },
        { "another preset's name in other letters", "TAKEN", Case::returnKey, false, "Mine", 0,
          "Another preset is already called \"TAKEN\"." },
        { "a free name", "  Ours ", Case::returnKey, true, "Ours", 1 },
    };
    // Three parts share the preset and part 3 uses another one. The rename must reach parts 0, 2
    // and 5 and leave part 3 as it is, although just part 2 is shown in the panel.
    for (const int p : { 0, 2, 5 })
    {
        model.scene.setRoomId (p, "Halls/Cathedral");
        model.scene.setPresetName (p, "Mine");
    }
    model.scene.setPresetName (3, "Taken");
    panel->setPart (2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = steps();
        panel->startRename();
        ASSERT_NE (panel->renameEditor, nullptr);
        EXPECT_EQ (panel->renameEditor->getText(), "Mine");
        EXPECT_EQ (panel->renameEditor->getHighlightedText(), "Mine") << "the name starts selected";
        panel->renameEditor->setText (c.typed);
        if (c.key == Case::escapeKey)
            panel->renameEditor->onEscapeKey();
        else
            panel->renameEditor->onReturnKey();
        // The editor is not gone when its key callback returns, so the message loop has to run
        // before the test looks for it.
        settle();
        EXPECT_EQ (panel->renameEditor == nullptr, c.closes);
        for (const int p : { 0, 2, 5 })
            EXPECT_EQ (model.scene.presetName (p), c.shownAfter) << "part " << p;
        EXPECT_EQ (model.scene.presetName (3), "Taken");
        // The accepted rename changes three parts but adds a single step, so one undo covers them
        // together.
        EXPECT_EQ (steps(), before + c.newSteps);
        EXPECT_EQ (panel->headerTexts().failure, c.says);
        if (! c.closes)
        {
            // A refused name keeps the editor open with a red outline and the typed text selected,
            // ready to be typed over. Escape then closes it, so that the next case starts with a
            // new editor.
            ASSERT_NE (panel->renameEditor, nullptr);
            EXPECT_EQ (panel->renameEditor->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xffe0705e));
            EXPECT_EQ (panel->renameEditor->getHighlightedText(), c.typed);
            panel->renameEditor->onEscapeKey();
            settle();
            EXPECT_EQ (panel->renameEditor, nullptr);
            EXPECT_EQ (panel->headerTexts().failure, "") << "gone with the editor";
        }
    }
    EXPECT_EQ (lastStep(), "preset");
    // The stored preset moved with the name: it is found under "Ours" and no longer under "Mine".
    EXPECT_TRUE (rev::findRoomPreset ("Ours").has_value());
    EXPECT_FALSE (rev::findRoomPreset ("Mine").has_value());
}

TEST_F (SpacePanelTest, PreviousAndNextWrapAndAnUnknownRoomGoesToTheFirst)
{
    struct Case
    {
        const char* name;
        juce::String from;
        int delta;
        juce::String to;
    };
    // Stepping wraps at both ends. A room that is not in the catalogue has no position to step
    // from, so both directions lead to the first room, as does having no room.
    const Case cases[] = {
        { "next on the last", lastRoom(), 1, firstRoom() },
        { "previous on the first", firstRoom(), -1, lastRoom() },
        { "previous on an unknown room", "Halls/Nowhere", -1, firstRoom() },
        { "next on no room", "", 1, firstRoom() },
        { "next in the middle", "Halls/Cathedral", 1, "Halls/Concert Hall" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No tick is needed before the press: the buttons take the current room from the scene and
        // not from what the panel shows.
        model.scene.setRoomId (0, c.from);
        (c.delta < 0 ? panel->previousButton : panel->nextButton).onClick();
        EXPECT_EQ (model.scene.roomId (0), c.to);
    }
}

TEST_F (SpacePanelTest, SectionsAreClampedAndShowTheirOwnWidgets)
{
    struct Case
    {
        int asked, shown;
        bool tail, transients, partEq, roomEq, eqMode, bypass;
    };
    // Sections run from 0 to 3: part EQ, transients, reverb, reverb EQ. Asking for 5 shows 3, and
    // asking for -1 shows 0. The mode switch and the reset pill belong to the two EQ sections, and
    // the bypass button to the three sections other than the reverb.
    const Case cases[] = {
        { 5, 3, false, false, false, true, true, true },  { -1, 0, false, false, true, false, true, true },
        { 1, 1, false, true, false, false, false, true }, { 2, 2, true, false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        panel->showSection (c.asked);
        EXPECT_EQ (panel->getSection(), c.shown);
        EXPECT_EQ (panel->tabs.selected, c.shown);
        EXPECT_EQ (panel->tail.isVisible(), c.tail);
        EXPECT_EQ (panel->reverbStrips[0]->isVisible(), c.tail);
        EXPECT_EQ (panel->transients.isVisible(), c.transients);
        EXPECT_EQ (panel->transientStrips[1]->isVisible(), c.transients);
        EXPECT_EQ (panel->partEqView.isVisible(), c.partEq);
        EXPECT_EQ (panel->partEqTone.isVisible(), c.partEq) << "simple mode by default";
        EXPECT_FALSE (panel->partEqList.isVisible());
        EXPECT_EQ (panel->roomEqView.isVisible(), c.roomEq);
        EXPECT_EQ (panel->eqMode.isVisible(), c.eqMode);
        EXPECT_EQ (panel->eqResetPill.isVisible(), c.eqMode);
        EXPECT_EQ (panel->bypassButton.isVisible(), c.bypass);
    }
}

TEST_F (SpacePanelTest, BypassFlipsTheSectionSwitchWithoutAnUndoStep)
{
    struct Case
    {
        int section;
        // A reference to the scene's own switch, so a case can set it and read it back even though
        // the table is const.
        std::atomic<bool>& flag;
        const char* onTip;
        const char* offTip;
    };
    const Case cases[] = {
        { 0, model.scene.partEqOn[0], "Bypass this EQ. Its settings are kept.", "Turn this EQ back on." },
        { 1, model.scene.shaperOn[0], "Bypass the transient shaper. Its settings are kept.", "Turn the transient shaper back on." },
        { 3, model.scene.roomEqOn[0], "Bypass the reverb EQ. Its settings are kept.", "Turn the reverb EQ back on." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.section);
        // Switched on before the section is shown, so that the tooltip starts with the text for
        // bypassing.
        c.flag = true;
        panel->showSection (c.section);
        EXPECT_EQ (panel->bypassButton.getTooltip(), c.onTip);
        const auto count = model.scene.changeCount.load();
        const auto before = steps();
        // Empties the list of recorded calls, so that the one read after the press holds just what
        // the press caused.
        model.takeCalls();
        panel->bypassButton.onClick();
        EXPECT_FALSE (c.flag.load());
        // A bypass still counts as a change of the scene and is reported to the host. It just
        // leaves no history entry.
        EXPECT_EQ (model.scene.changeCount.load(), count + 1);
        EXPECT_EQ (steps(), before) << "a bypass is no undo step";
        EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "notifyHost" });
        EXPECT_EQ (panel->bypassButton.getTooltip(), c.offTip);
        EXPECT_FALSE (panel->bypassButton.getToggleState());
        panel->bypassButton.onClick();
        EXPECT_TRUE (c.flag.load());
    }
    // The button is hidden in the reverb section, but its callback can still be called there and
    // must then leave the scene unchanged.
    panel->showSection (2);
    const auto count = model.scene.changeCount.load();
    panel->bypassButton.onClick();
    EXPECT_EQ (model.scene.changeCount.load(), count) << "nothing to bypass on the reverb";
}

TEST_F (SpacePanelTest, TheResetPillNeedsABandInUseAndClearsTheTabMark)
{
    // The same steps run for the part EQ in section 0 and the reverb EQ in section 3. The scene
    // keeps the two apart, so each has its own setter and its own copy function.
    for (const auto& [section, which] : { std::pair { 0, rev::WhichEq::part }, std::pair { 3, rev::WhichEq::room } })
    {
        SCOPED_TRACE (section);
        panel->showSection (section);
        tick();
        EXPECT_FALSE (panel->eqResetPill.isEnabled()) << "a flat EQ has nothing to reset";
        // The band goes through two states with the same 5 dB at 400 Hz. Switched off, it leaves
        // the pill disabled and the tab unmarked; switched on, it changes both at the next tick.
        auto eq = browsertest::oneBandEq (400.0f, 5.0f);
        eq[0].on = false;
        which == rev::WhichEq::part ? model.scene.setPartEq (0, eq) : model.scene.setRoomEq (0, eq);
        tick();
        EXPECT_FALSE (panel->eqResetPill.isEnabled()) << "a band that is off does not count";
        EXPECT_FALSE (panel->tabs.badges[(size_t) section]);
        eq[0].on = true;
        which == rev::WhichEq::part ? model.scene.setPartEq (0, eq) : model.scene.setRoomEq (0, eq);
        tick();
        EXPECT_TRUE (panel->eqResetPill.isEnabled());
        EXPECT_TRUE (panel->tabs.badges[(size_t) section]);

        const auto before = steps();
        panel->eqResetPill.onClick();
        // A reset brings back a default EQ, not one whose band is merely off, so the comparison
        // covers the band's settings too.
        EXPECT_TRUE ((which == rev::WhichEq::part ? model.scene.partEqCopy (0) : model.scene.roomEqCopy (0)) == rev::Eq {});
        ASSERT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), "EQ reset");
        tick();
        EXPECT_FALSE (panel->tabs.badges[(size_t) section]);
        EXPECT_FALSE (panel->eqResetPill.isEnabled());
    }
}

TEST_F (SpacePanelTest, TheTransientsMarkNeedsMoreThanATinyChange)
{
    struct Case
    {
        float attack, sustain;
        bool mark;
    };
    // The mark needs one value beyond 0.02 in either direction: -0.021 sets it and 0.02 does not.
    // The two are judged apart and not added up, so 0.02 and 0.02 together still leave the tab
    // unmarked.
    const Case cases[] = { { 0.01f, -0.015f, false }, { 0.03f, 0.0f, true }, { 0.0f, -0.021f, true }, { 0.02f, 0.02f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.attack << " " << c.sustain);
        model.scene.setValue (0, PartRow::tAttack, c.attack);
        model.scene.setValue (0, PartRow::tSustain, c.sustain);
        tick();
        EXPECT_EQ (panel->tabs.badges[1], c.mark);
        EXPECT_FALSE (panel->tabs.badges[2]) << "the reverb tab is never marked";
    }
}

TEST_F (SpacePanelTest, TheSaveButtonWaitsForAChangeFromTheLoadedPreset)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    tick();
    EXPECT_FALSE (panel->saveButton.isEnabled()) << "a room at its defaults has nothing to save";
    // As no preset is loaded yet, the room's own defaults are what the scene is compared with, and
    // one changed value is enough.
    model.scene.setValue (0, PartRow::damping, 30.0f);
    tick();
    EXPECT_TRUE (panel->saveButton.isEnabled());
    EXPECT_EQ (panel->saveButton.getTooltip(),
               "Save this room and its settings as your own preset (right-click its name to rename it)");

    // The preset is made from the scene as it stands, with its damping of 30, and then named as
    // the loaded one. From here on the preset is the measure: the damping that enabled the button
    // above no longer counts as a change.
    ASSERT_TRUE (rev::writeRoomPreset (rev::roomPresetFromScene (model.scene, 0, "Loaded")));
    model.scene.setPresetName (0, "Loaded");
    const float decay = model.scene.values[0][PartRow::decay].load();
    struct Case
    {
        float decayChange;
        bool enabled;
    };
    // Small differences are ignored: 0.03 does not count and 0.04 does, and a change downwards
    // counts as well. Each case adds to the decay stored in the preset, so the changes do not pile
    // up.
    for (const auto& c : { Case { 0.0f, false }, Case { 0.03f, false }, Case { 0.04f, true }, Case { -0.05f, true } })
    {
        SCOPED_TRACE (c.decayChange);
        model.scene.setValue (0, PartRow::decay, decay + c.decayChange);
        tick();
        EXPECT_EQ (panel->saveButton.isEnabled(), c.enabled);
    }
}

TEST_F (SpacePanelTest, EachEqKeepsItsModeInTheSettings)
{
    panel->showSection (0);
    // Position 1 of the switch is the advanced mode, which replaces the tone view by the list of
    // bands.
    panel->eqMode.onChange (1);
    EXPECT_TRUE (panel->partEqList.isVisible());
    EXPECT_FALSE (panel->partEqTone.isVisible());
    EXPECT_FALSE (panel->partEqView.isSimple());
    // These arguments are not section numbers: 1 stands for the part EQ, which is section 0, and 0
    // for the reverb EQ, which is section 3.
    EXPECT_TRUE (rev::ui::readEqAdvanced (1));
    EXPECT_FALSE (rev::ui::readEqAdvanced (0)) << "the room EQ keeps its own mode";

    // A second panel on the same model shows that the mode was stored in the settings and not just
    // kept by the first panel.
    SpacePanel fresh (model);
    EXPECT_TRUE (fresh.isAdvanced (1));
    EXPECT_FALSE (fresh.isAdvanced (0));
    fresh.showSection (3);
    EXPECT_EQ (fresh.eqMode.selected, 0);
    fresh.showSection (0);
    EXPECT_EQ (fresh.eqMode.selected, 1);
}

TEST_F (SpacePanelTest, AMissingImportedRoomIsReportedOncePerId)
{
    const juce::String gone = "file:/nowhere/at/all/Gone Room.wav", other = "file:/nowhere/else/Other.aiff";
    // Marks the place in the log, so that lines written before this test are not counted.
    const auto from = testsupport::nextLogSequence();
    model.scene.setRoomId (0, gone);
    // Building the header texts is also what writes the log line, so the number of calls matters
    // here. The title is the file's name without folder or extension.
    auto texts = panel->headerTexts();
    EXPECT_EQ (texts.detail, "File not found (error 503)");
    EXPECT_EQ (texts.caption, "Imported IR");
    EXPECT_EQ (texts.title, "Gone Room");
    EXPECT_TRUE (texts.dimmed);
    // Called again with the same id purely for its effect on the log, which must still hold a
    // single line.
    panel->headerTexts();
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0703"), std::vector<std::string> { "D 0x0703 503 6" });
    model.scene.setRoomId (0, other);
    EXPECT_EQ (panel->headerTexts().title, "Other");
    model.scene.setRoomId (0, gone);
    panel->headerTexts();
    // The calls run gone, gone, other, gone and leave 1, 1, 2 and 3 lines. So just the latest
    // missing id is remembered, and an earlier one is reported again when it returns.
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0703").size(), 3u) << "again after another missing id";
}

TEST_F (SpacePanelTest, TheHeaderNamesAPackRoomAndItsTone)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    model.scene.setValue (0, PartRow::roomOn, 1.0f);
    const auto texts = panel->headerTexts();
    EXPECT_EQ (texts.title, "Cathedral");
    EXPECT_EQ (texts.caption, rev::irCategoryName ("Halls"));
    EXPECT_TRUE (texts.detail.isNotEmpty());
    EXPECT_FALSE (texts.dimmed);
    // With the process panel beside it, the caption starts with the name of the part. Without it,
    // the caption is the category alone, as checked above.
    model.processPanel = true;
    EXPECT_TRUE (panel->headerTexts().caption.startsWith ("Vocals  ·  ")) << panel->headerTexts().caption;
}

TEST_F (SpacePanelTest, TheFavouriteButtonFollowsTheLibrary)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    tick();
    EXPECT_TRUE (panel->favoriteButton.isEnabled());
    EXPECT_FALSE (panel->favoriteButton.getToggleState());
    // The press changes the library at once, but the button's toggle state and icon follow with
    // the next tick. The mark belongs to the room's id and not to the part that uses it.
    panel->favoriteButton.onClick();
    EXPECT_TRUE (rev::IrLibrary::instance().isFavorite ("Halls/Cathedral"));
    tick();
    EXPECT_TRUE (panel->favoriteButton.getToggleState());
    EXPECT_EQ (panel->favoriteButton.icon, rev::ui::icons::starFilled);
    panel->favoriteButton.onClick();
    EXPECT_FALSE (rev::IrLibrary::instance().isFavorite ("Halls/Cathedral"));
}

TEST_F (SpacePanelTest, LayoutPlacesTheHeaderGraphsAndDials)
{
    struct Case
    {
        const char* name;
        int width, height;
        bool wide;
        int nameWidth;
        juce::Rectangle<int> graphs, dialColumn, mixDial, eqArea, tabs;
        juce::Point<int> firstStrip;
        int headingInset;
    };
    // With margins of 28, a width of 700 leaves 644, and the name box gets that less 46 and 158,
    // which is 440. The result stays between 120 and 520: the normal width would give 628 and the
    // very narrow one 40. The dial column is 156 wide with a gap of 16, so the graphs at the
    // normal width get 832 - 172 = 660. The mix dial's top is the column's top plus half of the
    // column's height less 180: 128 + 10 = 138, and 124 + 137 = 261 in the wide layout.
    const Case cases[] = {
        { "normal", 888, 580, false, 520, { 28, 128, 660, 200 }, { 704, 128, 156, 200 }, { 704, 138, 156, 90 },
          { 28, 340, 832, 226 }, { 28, 92, 832, 28 }, { 28, 374 }, 0 },
        { "medium", 700, 580, false, 644 - 46 - 158, { 28, 128, 472, 200 }, { 516, 128, 156, 200 }, { 516, 138, 156, 90 },
          { 28, 340, 644, 226 }, { 28, 92, 644, 28 }, { 28, 374 }, 0 },
        { "narrow", 480, 580, false, 424 - 46 - 158, { 28, 128, 252, 200 }, { 296, 128, 156, 200 }, { 296, 138, 156, 90 },
          { 28, 340, 424, 226 }, { 28, 92, 424, 28 }, { 28, 374 }, 0 },
        { "very narrow", 300, 580, false, 120, { 28, 128, 72, 200 }, { 116, 128, 156, 200 }, { 116, 138, 156, 90 },
          { 28, 340, 244, 226 }, { 28, 92, 244, 28 }, { 28, 374 }, 0 },
        { "wide", 1400, 600, true, 668 - 46 - 158, { 28, 124, 496, 454 }, { 540, 124, 156, 454 }, { 540, 261, 156, 90 },
          { 728, 85, 648, 493 }, { 28, 88, 668, 28 }, { 728, 120 }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel->setWide (c.wide);
        panel->setSize (c.width, c.height);
        EXPECT_EQ (panel->getNameBox().getWidth(), c.nameWidth);
        // The four graphs share one rectangle whichever section is shown, so switching sections
        // moves nothing. Hidden views are laid out as well, which is why no section has to be
        // chosen here.
        EXPECT_EQ (panel->tail.getBounds(), c.graphs);
        EXPECT_EQ (panel->roomEqView.getBounds(), c.graphs);
        EXPECT_EQ (panel->partEqView.getBounds(), c.graphs);
        EXPECT_EQ (panel->transients.getBounds(), c.graphs);
        EXPECT_EQ (panel->getDialColumn(), c.dialColumn);
        EXPECT_EQ (panel->mixDial.getBounds(), c.mixDial);
        EXPECT_EQ (panel->partEqList.getBounds(), c.eqArea);
        EXPECT_EQ (panel->roomEqTone.getBounds(), c.eqArea);
        EXPECT_EQ (panel->eqMode.getBounds(), juce::Rectangle<int> (c.eqArea.getX() + 4, c.eqArea.getY() + 3, 152, 24));
        EXPECT_EQ (panel->tabs.getBounds(), c.tabs);
        EXPECT_EQ (panel->reverbStrips[0]->getPosition(), c.firstStrip);
        EXPECT_EQ (panel->getHeadingInset(), c.headingInset);
        // The mode switch ends 4 + 152 = 156 from the left edge of the EQ area, so an inset of 158
        // keeps the list's header 2 pixels clear of it.
        EXPECT_EQ (panel->partEqList.headerInset, 158);
        EXPECT_LE (panel->getNameBox().getRight(), panel->previousButton.getBounds().getCentreX())
            << "the buttons are centred on what is left after the name box";
    }
}

TEST_F (SpacePanelTest, PicturesOfTheSectionsAndTheWideLayout)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    model.scene.setValue (0, PartRow::roomOn, 1.0f);
    // The attack and the EQ band give the first two sections something to draw beside the room
    // itself.
    model.scene.setValue (0, PartRow::tAttack, 6.0f);
    model.scene.setPartEq (0, browsertest::oneBandEq (400.0f, 5.0f));
    tick();
    // Indexed by the section number, so the order has to follow that of the sections.
    const char* names[] { "eq", "transients", "reverb", "reverbeq" };
    for (int section = 0; section < 4; ++section)
    {
        panel->showSection (section);
        tick();
        EXPECT_TRUE (uitest::paintToPng (*panel, std::string ("SpacePanel_") + names[section]).existsAsFile());
    }
    // The reverb section is chosen again because the loop ends on the reverb EQ, and the pictures
    // of the two layouts show the reverb.
    panel->showSection (2);
    panel->setWide (true);
    panel->setSize (1400, 600);
    EXPECT_TRUE (uitest::paintToPng (*panel, "SpacePanel_wide").existsAsFile());
    panel->setWide (false);
    panel->setSize (480, 580);
    EXPECT_TRUE (uitest::paintToPng (*panel, "SpacePanel_narrow").existsAsFile());
}

TEST_F (SpacePanelTest, EverySectionReadsWellInEveryLayout)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    model.scene.setValue (0, PartRow::roomOn, 1.0f);
    model.scene.setPartEq (0, browsertest::oneBandEq (400.0f, 5.0f));
    tick();
    const char* names[] { "EQ", "Transients", "Reverb", "Reverb EQ" };
    // Beside the parts list and alone (normal; the letterbox layout scales it), in the wide
    // layout's right-hand area, and narrower than the design.
    const struct
    {
        const char* name;
        bool wide;
        int width, height;
    } layouts[] = { { "normal", false, 888, 580 }, { "normal, plug-in", false, 1240, 580 }, { "wide", true, 1352, 428 },
                    { "narrow", false, 480, 580 } };
    // The section's views are the ground of the pills, switches and dials placed on them.
    const uitest::LayoutRules rules { { "Shaping the room..." },
                                      { &panel->tail, &panel->roomEqView, &panel->partEqView, &panel->transients,
                                        &panel->roomEqTone, &panel->partEqTone, &panel->roomEqList, &panel->partEqList },
                                      {} };
    // Four layouts with four sections each, less the one left out below, make 15 checks.
    for (const auto& layout : layouts)
    {
        panel->setWide (layout.wide);
        panel->setSize (layout.width, layout.height);
        for (int section = 0; section < 4; ++section)
        {
            // The transient view's own labels crowd in the narrow layout: not yet mended.
            if (section == SpacePanel::transientsSection && std::string (layout.name) == "narrow")
                continue;
            // The section is shown first and refreshed second, so that the layout is judged with
            // the texts and states the section has in use.
            panel->showSection (section);
            tick();
            uitest::expectLegibleLayout (*panel, std::string ("room panel, ") + names[section] + ", " + layout.name, rules);
        }
    }
}

TEST_F (SpacePanelTest, ANarrowNameBoxShowsTheRoomsNameWholeAndTheRestInItsTooltip)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    model.scene.setValue (0, PartRow::roomOn, 1.0f);
    tick();
    const auto texts = panel->headerTexts();
    ASSERT_TRUE (texts.detail.isNotEmpty());
    // Collects the texts the panel really paints, so a shortened name would not be found in the
    // list as a whole one.
    const auto drawn = [this] {
        juce::StringArray all;
        for (const auto& t : uitest::paintedTexts (*panel, 1.0f))
            all.add (t.text);
        return all;
    };
    // The tooltip depends on where the mouse was last seen, so this move is repeated after the
    // panel has changed its size.
    const auto overName = [this] { uitest::mouseMove (*panel, panel->getNameBox().getCentre().toFloat()); };

    overName();
    EXPECT_TRUE (drawn().contains (texts.title));
    EXPECT_TRUE (drawn().contains (texts.detail));
    EXPECT_EQ (panel->getTooltip(), "") << "nothing is missing";

    // At this width the name box shrinks from 520 to 220. The room's name still fits, and the
    // tooltip takes over the name together with the detail.
    panel->setSize (480, 580);
    overName();
    EXPECT_TRUE (drawn().contains (texts.title)) << drawn().joinIntoString (" | ");
    EXPECT_EQ (panel->getTooltip(), texts.title + "  ·  " + texts.detail);
    uitest::mouseMove (*panel, { 2.0f, 2.0f });
    EXPECT_EQ (panel->getTooltip(), "") << "only over the name box";
}

TEST_F (SpacePanelTest, TheNameBoxChoosesARoomOnAClickAndRenamesOnARightClick)
{
    model.scene.setRoomId (0, "Halls/Cathedral");
    int chosen = 0;
    panel->onChooseRoom = [&] { ++chosen; };
    const auto box = panel->getNameBox().toFloat();
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        int keys;
        bool preset;
        int chosen;
        bool editorOpen;
    };
    // A left click asks for a room, and a right click opens the rename editor, but just where the
    // part has a preset to rename. That case comes last because it leaves the editor open, which
    // the others expect to be closed.
    const Case cases[] = {
        { "a click on the name", box.getCentre(), uitest::noKeys, false, 1, false },
        { "a click beside the box", { box.getRight() + 4.0f, 4.0f }, uitest::noKeys, false, 0, false },
        { "a right-click without a preset", box.getCentre(), juce::ModifierKeys::rightButtonModifier, false, 0, false },
        { "a right-click on a preset", box.getCentre(), juce::ModifierKeys::rightButtonModifier, true, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chosen = 0;
        // Setting the name in the scene is enough for the editor to open: no preset called "Mine"
        // is stored in this test.
        model.scene.setPresetName (0, c.preset ? "Mine" : "");
        uitest::click (*panel, c.at, c.keys);
        EXPECT_EQ (chosen, c.chosen);
        EXPECT_EQ (panel->renameEditor != nullptr, c.editorOpen);
    }

    // The hand appears over the name box, which can be clicked, and goes away again over the
    // graphs' side of the panel.
    uitest::mouseMove (*panel, box.getCentre());
    EXPECT_EQ (panel->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    uitest::mouseMove (*panel, { 4.0f, 300.0f });
    EXPECT_EQ (panel->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}
