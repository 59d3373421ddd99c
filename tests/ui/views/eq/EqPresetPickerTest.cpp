/*
 * Drives the popup of EQ presets in a real window: its size and rows, applying by key and click,
 * saving, deleting and showing the preset folder. A Rig builds the model, window and EQ graph; the
 * graph opens the popup as a call-out box inside that window, and the tests send it events, then
 * read the outcome from the model, its history and the files on disk. The preset folder is shared
 * state, so a new Rig empties it, and presets a test needs are saved after the Rig is built and
 * before the popup opens. Popup changes that travel as messages need the message loop pumped
 * before they are checked.
 */
#include "ui/views/eq/EqPresetPicker.h"

#include "platform/Folders.h"
#include "platform/Trash.h"
#include "rooms/EqModel.h"
#include "telemetry/ErrorReport.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/LogLines.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/Reports.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/LookAndFeel.h"
#include "ui/views/eq/EqView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace
{
using rev::EqBand;
using rev::EqPreset;
using rev::EqType;
using rev::ui::EqPresetPicker;
using rev::ui::EqView;
using Row = EqPresetPicker::Row;

EqBand band (EqType type, float hz, float gainDb = 0.0f, float q = 1.0f, int slope = 24)
{
    return rev::usedBand (type, hz, gainDb, q, slope);
}

// Fills the first slots in the order given and leaves the rest value-initialised. The copy has no
// bounds check, so the list must not hold more bands than an Eq has slots.
rev::Eq eqOf (std::initializer_list<EqBand> used)
{
    rev::Eq eq {};
    std::copy (used.begin(), used.end(), eq.begin());
    return eq;
}

juce::File presetFolder()
{
    return rev::eqPresetFolder();
}

// Lists plain files directly in the folder, so a directory that has a preset's file name is left
// out. The sort is by character and case-sensitive: "Preset 10" comes before "Preset 9", because
// '1' sorts before '9'.
juce::StringArray presetFileNames()
{
    juce::StringArray names;
    for (const auto& f : presetFolder().findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** A top-level window in the editor's look and background colour. */
struct Window : juce::Component
{
    Window() { setLookAndFeel (&look); }
    // The look is a member and is destroyed before the Component base, so the component must let
    // go of it here, while it still exists.
    ~Window() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff151412)); }
    rev::ui::LookAndFeel look;
};

/** A window `height` high on screen holding a room EQ graph of part 0 holding `eq`, and the presets
    popup it opens. Every test starts with an empty preset folder. */
struct Rig
{
    explicit Rig (const rev::Eq& eq = {}, int height = 818) : view (std::make_unique<EqView> (model, 0))
    {
        // Directories are deleted too, because one of the tests puts a folder where a preset file
        // would go.
        for (const auto& f : presetFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
            f.deleteRecursively();
        rev::userEqPresets (true);
        // The EQ is written straight into the scene instead of through an edit, and the tests
        // count on an empty history after this, so that the first applied preset is step 1.
        model.scene.setRoomEq (0, eq);
        window.setSize (760, height);
        // The graph shrinks with a low window: a height of 818 gives it 300, while 150 gives 110.
        view->setBounds (20, 20, 720, std::min (300, height - 40));
        window.addAndMakeVisible (*view);
        window.addToDesktop (0);
        window.setVisible (true);
        view->setPart (0);
    }

    ~Rig()
    {
        // Dismissing a call-out box takes effect through the message loop, so the destructor pumps
        // for up to 2 seconds until the box has left the window. This happens while the view,
        // window and model still exist, since members are destroyed after this body.
        if (auto* open = box())
            open->dismiss();
        frametest::pumpUntil ([this] { return box() == nullptr; }, 2000);
        window.removeFromDesktop();
    }

    rev::Eq stored() { return model.getEq (0, rev::WhichEq::room); }
    size_t steps() const { return model.history.getEntries().size(); }
    juce::String lastStepName() const { return model.history.getEntries().back().name; }

    // Finds the open popup's frame among the window's direct children. A null result is how the
    // tests recognise a closed popup, so this is looked up afresh instead of being stored.
    juce::CallOutBox* box() const
    {
        for (auto* child : window.getChildren())
            if (auto* found = dynamic_cast<juce::CallOutBox*> (child))
                return found;
        return nullptr;
    }

    // The picker is the content of the call-out box and so one level further down than the box.
    // Null when no box is open.
    EqPresetPicker* picker() const
    {
        auto* open = box();
        if (open == nullptr)
            return nullptr;
        for (auto* child : open->getChildren())
            if (auto* found = dynamic_cast<EqPresetPicker*> (child))
                return found;
        return nullptr;
    }

    /** Opens the popup as the presets pill does; returns it. */
    EqPresetPicker* open()
    {
        // The area is given in the view's own coordinates and converted to screen coordinates,
        // where the call-out box has to point.
        view->openPresets (view->localAreaToGlobal (juce::Rectangle<int> (200, 4, 120, 28)));
        return picker();
    }

    bool closes() { return frametest::pumpUntil ([this] { return box() == nullptr; }, 2000); }

    /** Types `name` into the popup's editor and clicks the save button. */
    void save (EqPresetPicker& popup, const juce::String& name)
    {
        // Passing true asks for the change notification, which the text editor delivers through
        // the message loop. Without the pumping that follows, the click could meet a save button
        // that is still disabled from the empty field.
        popup.getEditor().setText (name, true);
        frametest::pumpFor (20);
        uitest::click (popup, popup.getSaveButton().getBounds().getCentre().toFloat());
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // view goes before the window it sits in and the model it was built on. The view is held by
    // pointer so that a test can destroy it early.
    uitest::FakeModel model;
    Window window;
    std::unique_ptr<EqView> view;
};

// Returns the first exact, case-sensitive match as an index into getPresets(), or -1. This is not
// a row index, since rows also include headings and notes.
int presetIndexNamed (const EqPresetPicker& popup, const juce::String& name)
{
    const auto& presets = popup.getPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;
    return -1;
}

/** The centre of the row of preset `index`, in the list's coordinates. */
juce::Point<float> rowCentre (const EqPresetPicker& popup, int index)
{
    // Headings and notes are skipped by their kind. A missing preset is recorded as a test
    // failure, and the origin is returned so that the caller can go on.
    for (const auto& row : popup.getRows())
        if (row.kind == Row::presetRow && row.presetIndex == index)
            return { 200.0f, (float) row.y + row.height * 0.5f };
    ADD_FAILURE() << "no row for preset " << index;
    return {};
}

/** Scrolls the list to show the row at `centre` and returns it in the list's coordinates. */
juce::Point<float> shown (EqPresetPicker& popup, juce::Point<float> centre)
{
    // Puts the centre 100 px below the top of the view, or less near the start of the list: a
    // centre at 700 scrolls to 600, one at 60 scrolls to 0. Scrolling doesn't change list
    // coordinates, so the point comes back as it was.
    popup.getViewport().setViewPosition (0, std::max (0, (int) centre.y - 100));
    return centre;
}

// ---- opening ----------------------------------------------------------------------------------

TEST (EqPresetPicker, SizeFollowsTheTopLevelHeight)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { int height; int popupHeight; };
    // The popup is 82 px higher than its list view, and the view's height follows the window's:
    // 818 reaches the cap of 396, 300 gives 300 - 118 = 182, and 150 falls to the minimum of 92.
    // The list inside stays 1156 high and scrolls.
    for (const Case c : { Case { 818, 478 }, Case { 300, 264 }, Case { 150, 174 } })
    {
        SCOPED_TRACE (c.height);
        Rig rig ({}, c.height);
        auto* popup = rig.open();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getWidth(), 452);
        EXPECT_EQ (popup->getHeight(), c.popupHeight);
        EXPECT_EQ (popup->getList().getHeight(), 1156);
        EXPECT_EQ (popup->getViewport().getBounds(), juce::Rectangle<int> (8, 30, 436, c.popupHeight - 82));
        EXPECT_EQ (popup->getFolderButton().getBounds(), juce::Rectangle<int> (413, 30 + c.popupHeight - 82 + 13, 30, 30));
        EXPECT_EQ (popup->getSaveButton().getRight(), 406);
        EXPECT_FALSE (popup->getSaveButton().isEnabled());
    }
    // The edges of the cap: 513 gives 513 - 118 = 395, just under the maximum, and 209 would give
    // 91 and is raised to 92. A height as small as 20 gives the full 396, not the minimum.
    EXPECT_EQ (EqPresetPicker::listCapFor (20), 396);
    EXPECT_EQ (EqPresetPicker::listCapFor (209), 92);
    EXPECT_EQ (EqPresetPicker::listCapFor (513), 395);
}

TEST (EqPresetPicker, RowsListFlatTheGroupsAndTheUsersPresets)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const auto& rows = popup->getRows();
    // Flat, four headings, twenty built-in presets, then the heading of the user's section and the
    // note that stands in for its rows while it is empty.
    ASSERT_EQ (rows.size(), 1u + 4u + 20u + 2u);
    EXPECT_EQ (popup->getPresets()[0].name, "Flat");
    EXPECT_EQ (EqPresetPicker::secondLineOf (popup->getPresets()[0]), "No bands: the room as it is");
    EXPECT_EQ (rows[0].kind, Row::presetRow);
    EXPECT_EQ (rows[1].kind, Row::header);
    EXPECT_EQ (rows[1].text, "Clean up");
    EXPECT_EQ (rows[rows.size() - 2].kind, Row::header);
    EXPECT_EQ (rows[rows.size() - 2].text, "Your presets");
    EXPECT_EQ (rows.back().kind, Row::note);
    EXPECT_EQ (rows.back().text, "None yet. Name the EQ below and save it, to load it in any session.");
    // The last row must end exactly at the list's height, or the scroll range would cut it off or
    // leave a gap.
    EXPECT_EQ (rows.back().y + rows.back().height, 1156);

    // Flat's thumbnail is a straight line through the middle.
    const auto flat = EqPresetPicker::thumbnailCurve (rev::Eq {}, 19.0f, 66.0f, 40.0f).getBounds();
    EXPECT_EQ (flat.getHeight(), 0.0f);
    EXPECT_EQ (flat.getY(), 40.0f);
    EXPECT_FLOAT_EQ (flat.getWidth(), 66.0f);
    // Y grows downwards, so a cut lies below the middle at 40. The curve may go no further than 11
    // px from it, which puts the bottom at 40 + 11 = 51.
    const auto cut = EqPresetPicker::thumbnailCurve (eqOf ({ band (EqType::lowCut, 1000.0f) }), 19.0f, 66.0f, 40.0f).getBounds();
    EXPECT_FLOAT_EQ (cut.getBottom(), 51.0f) << "clamped 11 px under the middle";
}

TEST (EqPresetPicker, OpeningScrollsToTheMatchingPreset)
{
    SKIP_WITHOUT_DISPLAY();
    const auto& telephone = rev::builtInEqPresets().back();
    // The room holds exactly the bands of the last built-in preset, so the popup has a match far
    // down the list to scroll to.
    Rig rig (telephone.bands);
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const int index = presetIndexNamed (*popup, telephone.name);
    EXPECT_EQ (popup->currentPreset(), index);
    // Preset rows are expected to be 46 high, so half of that leads from the centre back to the
    // top of the row.
    const auto rowTop = (int) rowCentre (*popup, index).y - 23;
    const int maxScroll = popup->getList().getHeight() - popup->getViewport().getViewHeight();
    // The matching row is placed 76 px below the top of the view, unless that would scroll past
    // the end of the list: with 1156 and a view of 396 the limit is 760.
    EXPECT_EQ (popup->getViewport().getViewPositionY(), std::min (rowTop - 76, maxScroll));

    // An empty EQ matches Flat, which is preset 0 and the first row, so there is nothing to scroll
    // to.
    Rig flat;
    auto* flatPopup = flat.open();
    ASSERT_NE (flatPopup, nullptr);
    EXPECT_EQ (flatPopup->currentPreset(), 0);
    EXPECT_EQ (flatPopup->getViewport().getViewPositionY(), 0);
}

// ---- applying ---------------------------------------------------------------------------------

TEST (EqPresetPicker, ArrowsApplyPresetsAndKeepThePopupOpen)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        rev::Eq eq;
        std::vector<int> keys;
        juce::String applied;  // empty: nothing applied
    };
    const auto drums = rev::builtInEqPresets()[11];
    const auto own = eqOf ({ band (EqType::bell, 700.0f, 5.0f) });
    // Arrows move from the preset that matches the room's EQ, and an EQ without a match counts as
    // standing above the list. Down twice from there goes to Flat in row 0, then past the heading
    // in row 1 to "Light low cut" in row 2.
    const Case cases[] = {
        { "Down with no match applies Flat", own, { juce::KeyPress::downKey }, "Flat" },
        { "Up with no match does nothing", own, { juce::KeyPress::upKey }, {} },
        { "Down twice skips the heading", own, { juce::KeyPress::downKey, juce::KeyPress::downKey }, "Light low cut" },
        { "Down from a match", drums.bands, { juce::KeyPress::downKey }, "Drums, dark" },
        { "Up from a match under a heading", drums.bands, { juce::KeyPress::upKey, juce::KeyPress::upKey }, "Bright and airy" },
        { "Up from Flat leaves the list", rev::Eq {}, { juce::KeyPress::upKey }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.eq);
        // A band is selected first so that the later check for -1 shows that applying a preset
        // clears the selection.
        rig.view->select (0);
        auto* popup = rig.open();
        ASSERT_NE (popup, nullptr);
        // The key counts as handled even where it applies nothing, such as Up from Flat.
        for (const int key : c.keys)
            EXPECT_TRUE (popup->keyPressed (juce::KeyPress (key)));
        // Gives a dismissal that was posted by mistake time to take effect before the box is
        // looked for.
        frametest::pumpFor (30);
        ASSERT_NE (rig.box(), nullptr) << "still open";
        if (c.applied.isEmpty())
        {
            EXPECT_EQ (rig.steps(), 0u);
            EXPECT_EQ (rig.stored(), c.eq);
            EXPECT_EQ (popup->getHighlightedRow(), -1);
            continue;
        }
        const auto& preset = popup->getPresets()[(size_t) presetIndexNamed (*popup, c.applied)];
        EXPECT_EQ (rig.stored(), preset.bands);
        // Two key presses make two history steps, so the presets passed on the way can be undone
        // one by one.
        EXPECT_EQ (rig.steps(), c.keys.size());
        EXPECT_EQ (rig.lastStepName(), "EQ preset");
        EXPECT_EQ (rig.view->getSelectedBand(), -1);
        EXPECT_EQ (popup->currentPreset(), presetIndexNamed (*popup, c.applied));
        // The highlight is a row index, and the row's presetIndex leads from there to the preset.
        const auto& row = popup->getRows()[(size_t) popup->getHighlightedRow()];
        EXPECT_EQ (row.presetIndex, presetIndexNamed (*popup, c.applied));
        const int top = popup->getViewport().getViewPositionY();
        EXPECT_TRUE (row.y >= top && row.y + row.height <= top + popup->getViewport().getViewHeight()) << "scrolled into view";
    }

    // An arrow with Shift is left unhandled. No window is needed for this, so the picker is built
    // directly from an EQ and a height.
    EXPECT_FALSE (EqPresetPicker (rev::Eq {}, 818).keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
}

TEST (EqPresetPicker, ClicksApplyAndTheseClose)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; std::function<void (Rig&, EqPresetPicker&)> close; };
    // These are the ways to close the popup. The last one sends Escape to the text editor, which
    // gets the key first when it has the focus, so it takes another path than a key given to the
    // picker.
    const Case cases[] = {
        { "double click", [] (Rig&, EqPresetPicker& popup) {
              const auto at = shown (popup, rowCentre (popup, 3));
              uitest::doubleClick (popup.getList(), at);
          } },
        { "Return", [] (Rig&, EqPresetPicker& popup) { EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); } },
        { "Escape", [] (Rig&, EqPresetPicker& popup) { EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "Escape in the editor", [] (Rig&, EqPresetPicker& popup) {
              uitest::pressKey (popup.getEditor(), juce::KeyPress::escapeKey);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ band (EqType::bell, 700.0f, 5.0f) }));
        auto* popup = rig.open();
        ASSERT_NE (popup, nullptr);
        uitest::click (popup->getList(), shown (*popup, rowCentre (*popup, 2)));
        frametest::pumpFor (30);
        ASSERT_NE (rig.box(), nullptr) << "a click keeps it open";
        // The popup's list has Flat in front of the built-in presets, so preset 2 in the popup is
        // number 1 among the built-in ones.
        EXPECT_EQ (rig.stored(), rev::builtInEqPresets()[1].bands);
        EXPECT_EQ (rig.steps(), 1u);
        EXPECT_EQ (rig.lastStepName(), "EQ preset");

        c.close (rig, *rig.picker());
        EXPECT_TRUE (rig.closes());
    }
}

TEST (EqPresetPicker, AChoiceAfterTheGraphIsGoneDoesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (eqOf ({ band (EqType::bell, 700.0f, 5.0f) }));
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const auto before = rig.stored();
    // Destroys the graph while its popup is still open. The model lives on in the Rig, so a choice
    // that still got through would show up as a changed EQ or a history step.
    rig.view.reset();
    popup->choose (1, false);
    EXPECT_EQ (rig.stored(), before);
    EXPECT_EQ (rig.steps(), 0u);
}

// ---- saving -----------------------------------------------------------------------------------

TEST (EqPresetPicker, SavingWritesAPresetThatReadsBack)
{
    SKIP_WITHOUT_DISPLAY();
    const auto eq = eqOf ({ band (EqType::lowCut, 90.0f, 0.0f, 0.7071f, 48), band (EqType::bell, 2500.0f, -2.5f, 1.5f) });
    Rig rig (eq);
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);

    rig.save (*popup, "Preset 10");
    // The blanks around the name must be trimmed from the file name as well as from the name shown
    // in the confirmation.
    rig.save (*popup, "  Preset 9 ");
    EXPECT_EQ (presetFileNames(), juce::StringArray ({ "Preset 10.sonaveleq", "Preset 9.sonaveleq" }));
    EXPECT_EQ (popup->getEditor().getText(), "");
    EXPECT_EQ (popup->getEditor().getTextToShowWhenEmpty(), "Saved as \"Preset 9\"");

    // Reading from disk orders numbers by value, so 9 comes before 10, the reverse of the plain
    // sort of the file names above.
    const auto read = rev::readEqPresets();
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].name, "Preset 9") << "natural order";
    EXPECT_EQ (read[0].bands, eq);
    EXPECT_EQ (read[1].name, "Preset 10");

    // The two presets take the place of the note, so the end of the list is now the heading
    // followed by two preset rows.
    const auto& rows = popup->getRows();
    ASSERT_GE (rows.size(), 3u);
    EXPECT_EQ (popup->getPresets()[(size_t) rows[rows.size() - 2].presetIndex].name, "Preset 9");
    EXPECT_EQ (popup->getPresets()[(size_t) rows.back().presetIndex].name, "Preset 10");
    EXPECT_EQ (rows[rows.size() - 3].text, "Your presets");
    const int top = popup->getViewport().getViewPositionY();
    EXPECT_EQ (top + popup->getViewport().getViewHeight(), rows[rows.size() - 2].y + rows[rows.size() - 2].height)
        << "the saved preset's row at the bottom of the view";
    EXPECT_NE (rig.box(), nullptr);
}

TEST (EqPresetPicker, NamesTurnTheButtonAndFileNames)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        std::vector<juce::String> before;  // user presets saved before opening
        juce::String typed;
        const char* button;
        juce::StringArray files;  // after saving
        juce::String storedName;
    };
    // Names are compared with the user's presets without regard to case, and replacing leaves one
    // file, named as typed last. A built-in preset's name is free to use. A name without a usable
    // character gets a substitute file name, while the preset keeps the name as typed.
    const Case cases[] = {
        { "a new name", { "Warm" }, "Cold", "Save", { "Cold.sonaveleq", "Warm.sonaveleq" }, "Cold" },
        { "another letter case", { "Warm" }, "wARM ", "Replace", { "wARM.sonaveleq" }, "wARM" },
        { "the same name", { "Warm" }, "Warm", "Replace", { "Warm.sonaveleq" }, "Warm" },
        { "a built-in preset's name", {}, "drums", "Save", { "drums.sonaveleq" }, "drums" },
        { "only illegal characters", {}, "<>|", "Save", { "EQ preset.sonaveleq" }, "<>|" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ band (EqType::bell, 700.0f, 5.0f) }));
        // Saved after the Rig has emptied the folder, and with an empty EQ, so that the later
        // comparison of bands can tell a replaced preset from the old one.
        for (const auto& name : c.before)
            ASSERT_EQ (rev::saveEqPreset (name, rev::Eq {}).outcome, rev::EqPresetSave::Outcome::saved);
        auto* popup = rig.open();
        ASSERT_NE (popup, nullptr);
        popup->getEditor().setText (c.typed, true);
        frametest::pumpFor (20);
        EXPECT_EQ (popup->getSaveButton().getButtonText(), c.button);
        EXPECT_TRUE (popup->getSaveButton().isEnabled());
        if (juce::String (c.button) == "Replace")
        {
            // The tooltip quotes the trimmed name: "wARM " with its trailing blank appears as
            // "wARM".
            EXPECT_EQ (popup->getSaveButton().getTooltip(), "Replace your preset \"" + c.typed.trim() + "\" with this EQ");
        }

        rig.save (*popup, c.typed);
        EXPECT_EQ (presetFileNames(), c.files);
        const int index = presetIndexNamed (*popup, c.storedName);
        ASSERT_GE (index, 0);
        EXPECT_FALSE (popup->getPresets()[(size_t) index].builtIn);
        EXPECT_EQ (popup->getPresets()[(size_t) index].bands, rig.stored());
        EXPECT_EQ (EqPresetPicker::secondLineOf (popup->getPresets()[(size_t) index]), "1 bands");
        // A successful save clears the field, which takes the button back to its state for an
        // empty name.
        EXPECT_EQ (popup->getSaveButton().getButtonText(), "Save");
        EXPECT_FALSE (popup->getSaveButton().isEnabled());
    }
}

TEST (EqPresetPicker, ABlankNameSavesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    popup->getEditor().setText ("   ", true);
    frametest::pumpFor (20);
    EXPECT_FALSE (popup->getSaveButton().isEnabled());
    // Calls the save directly, past the disabled button, to show that the method itself turns a
    // blank name down.
    popup->saveAsUserPreset();
    EXPECT_TRUE (presetFileNames().isEmpty());
}

TEST (EqPresetPicker, AFailedSaveShowsError502AndChangesNoFile)
{
    SKIP_WITHOUT_DISPLAY();
    std::vector<rev::telem::ErrorReport> reports;
    rev::telem::resetReportedCodesForTesting();
    // The sink keeps a reference to the local vector, so it is taken out again right after the
    // save, before the vector's lifetime ends.
    rev::telem::setErrorReportSinkForTesting ([&reports] (const rev::telem::ErrorReport& r) { reports.push_back (r); });

    Rig rig (eqOf ({ band (EqType::bell, 700.0f, 5.0f) }));
    // The file is called Mine but holds a preset named Air, the name saved below. That the file is
    // still there at the end shows that a failed save doesn't remove the older preset it was to
    // replace.
    ASSERT_TRUE (presetFolder().getChildFile ("Mine.sonaveleq").replaceWithText ("<SONAVELEQPRESET version=\"1\" name=\"Air\"/>"));
    // A folder where the file would go makes the write fail, also for a user who may write anywhere.
    ASSERT_TRUE (presetFolder().getChildFile ("Air.sonaveleq").getChildFile ("blocker").create());
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);

    // Marks the place in the log before the save, so that the lines compared below come from this
    // save and not from earlier tests.
    const auto from = testsupport::nextLogSequence();
    rig.save (*popup, "Air");
    rev::telem::setErrorReportSinkForTesting ({});

    const auto message = "Couldn't save \"Air.sonaveleq\" in " + presetFolder().getFullPathName() + " (is a directory). (error 502)";
    EXPECT_EQ (popup->getEditor().getText(), "");
    // The field shows the message shortened in its middle, its start and error number kept; its
    // tooltip holds all of it.
    auto& editor = popup->getEditor();
    const auto shown = editor.getTextToShowWhenEmpty();
    EXPECT_TRUE (shown.startsWith ("Couldn't save \"")) << shown;
    EXPECT_TRUE (shown.endsWith (". (error 502)")) << shown;
    // The shortened message has to fit the editor's width less the indent on both sides.
    EXPECT_LE (editor.getFont().getStringWidthFloat (shown), (float) (editor.getWidth() - 2 * editor.getLeftIndent()));
    EXPECT_EQ (editor.getTooltip(), message);
    uitest::expectLegibleLayout (*popup, "EQ presets after a failed save");
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0502"), std::vector<std::string> { "D 0x0502 0 502" });
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0703"), std::vector<std::string> { "D 0x0703 502 4" });
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].message, message.toStdString());
    EXPECT_EQ (reports[0].place, "EQ presets");
    // The folder in the way isn't listed here because the helper lists files, so it gets a check
    // of its own below.
    EXPECT_EQ (presetFileNames(), juce::StringArray ({ "Mine.sonaveleq" }));
    EXPECT_TRUE (presetFolder().getChildFile ("Air.sonaveleq").isDirectory());
    uitest::paintToPng (rig.window, "eq-presets-save-failed");
}

// ---- deleting and the folder ------------------------------------------------------------------

TEST (EqPresetPicker, TheBinMovesAUserPresetToTheTrash)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    ASSERT_EQ (rev::saveEqPreset ("Gone", eqOf ({ band (EqType::bell, 700.0f, 5.0f) })).outcome, rev::EqPresetSave::Outcome::saved);
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const int index = presetIndexNamed (*popup, "Gone");
    ASSERT_GE (index, 0);

    auto& list = popup->getList();
    const auto centre = shown (*popup, rowCentre (*popup, index));
    // Remembered before the deletion, because the list becomes shorter and the position may have
    // to move up with it.
    const int scrolled = popup->getViewport().getViewPositionY();
    int row = list.rowAt ((int) centre.y);
    const auto bin = list.deleteButtonOf (row).getCentre().toFloat();
    // The bin reacts to the pointer being over it, so the mouse is moved there before the click.
    uitest::mouseMove (list, bin);
    EXPECT_TRUE (list.isOverDelete());
    uitest::paintToPng (rig.window, "eq-presets-bin-hovered");
    const auto steps = rig.steps();
    uitest::click (list, bin);

    EXPECT_TRUE (presetFileNames().isEmpty());
    const auto trash = juce::File (rev::platform::trashFolder().string());
    // The desktop trash keeps the file itself under "files" and a record of the same name plus
    // ".trashinfo" under "info"; both must be there for a file manager to restore it.
    EXPECT_TRUE (trash.getChildFile ("files/Gone.sonaveleq").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Gone.sonaveleq.trashinfo").existsAsFile());
    EXPECT_EQ (presetIndexNamed (*popup, "Gone"), -1);
    EXPECT_EQ (popup->getRows().back().kind, Row::note);
    // The list keeps its place unless it is now too short for that; then it rests at its new end.
    EXPECT_EQ (popup->getViewport().getViewPositionY(), std::min (scrolled, list.getHeight() - popup->getViewport().getViewHeight()));
    EXPECT_EQ (rig.steps(), steps) << "deleting applies nothing";
    EXPECT_NE (rig.box(), nullptr);

    popup->deleteUserPreset (1);  // built-in: ignored
    popup->deleteUserPreset (999);
    // Flat and the twenty built-in presets: neither the built-in index nor the one out of range
    // removed anything.
    EXPECT_EQ (popup->getPresets().size(), 21u);
}

TEST (EqPresetPicker, APresetTheTrashRefusesStaysAndSaysCouldntDeleteWithItsNumber)
{
    SKIP_WITHOUT_DISPLAY();
    std::vector<rev::telem::ErrorReport> reports;
    rev::telem::resetReportedCodesForTesting();
    rev::telem::setErrorReportSinkForTesting ([&reports] (const rev::telem::ErrorReport& r) { reports.push_back (r); });
    // Stands in for the rename that moves a file to the trash, and fails as the system call would
    // with a permission error. The failure so doesn't depend on the rights of the user running the
    // tests.
    rev::platform::Trash::setRenameSeamForTesting ([] (const auto&, const auto&) {
        errno = EACCES;
        return false;
    });
    Rig rig;
    ASSERT_EQ (rev::saveEqPreset ("Stuck", eqOf ({ band (EqType::bell, 700.0f, 5.0f) })).outcome, rev::EqPresetSave::Outcome::saved);
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const int index = presetIndexNamed (*popup, "Stuck");
    ASSERT_GE (index, 0);

    popup->deleteUserPreset (index);
    // The seam and the sink are global, so both are put back before the checks, where a failed
    // assertion would leave the test early.
    rev::platform::Trash::setRenameSeamForTesting ({});
    rev::telem::setErrorReportSinkForTesting ({});

    const juce::String message ("Couldn't delete \"Stuck\". (error 505)");
    EXPECT_EQ (popup->getEditor().getTextToShowWhenEmpty(), message);
    EXPECT_EQ (presetFileNames(), juce::StringArray ({ "Stuck.sonaveleq" }));
    EXPECT_GE (presetIndexNamed (*popup, "Stuck"), 0) << "still listed";
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].message, message.toStdString());
    EXPECT_EQ (reports[0].place, "EQ presets");
    uitest::paintToPng (rig.window, "eq-presets-delete-failed");
}

TEST (EqPresetPicker, TheFolderButtonOpensThePresetFolder)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    std::vector<juce::String> opened;
    // Replaces the call that would open a file manager on the desktop and records the path
    // instead. The comparison below also fails if the folder is opened twice.
    popup->openFolder = [&opened] (const juce::String& folder) { opened.push_back (folder); return true; };
    EXPECT_EQ (popup->getFolderButton().getTooltip(), "Show the folder your presets are kept in");
    uitest::click (*popup, popup->getFolderButton().getBounds().getCentre().toFloat());
    EXPECT_EQ (opened, std::vector<juce::String> { presetFolder().getFullPathName() });
}

TEST (EqPresetPicker, AFolderThatDidNotOpenIsSaidWithItsNumber)
{
    SKIP_WITHOUT_DISPLAY();
    rev::telem::resetReportedCodesForTesting();
    uitest::Reports reports;
    Rig rig;
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    // Returning false is how the callback tells the popup that the folder didn't open.
    popup->openFolder = [] (const juce::String&) { return false; };

    uitest::click (*popup, popup->getFolderButton().getBounds().getCentre().toFloat());

    const juce::String message ("Couldn't open the folder. (error 207)");
    EXPECT_EQ (popup->getEditor().getTextToShowWhenEmpty(), message);
    ASSERT_EQ (reports.seen.size(), 1u);
    EXPECT_EQ (reports.seen[0].message, message.toStdString());
    EXPECT_EQ (reports.seen[0].place, "EQ presets");
    uitest::paintToPng (rig.window, "eq-presets-folder-not-opened");
}

// ---- pictures ---------------------------------------------------------------------------------

TEST (EqPresetPicker, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    const auto mine = eqOf ({ band (EqType::lowCut, 120.0f, 0.0f, 0.7071f, 24), band (EqType::bell, 900.0f, 4.0f, 1.2f),
                              band (EqType::highShelf, 8000.0f, -5.0f, 0.7071f) });
    Rig rig (mine);
    // This preset equals the EQ in the room, so the picture has a matching user preset as well as
    // another one under the mouse.
    ASSERT_EQ (rev::saveEqPreset ("My vocal room", mine).outcome, rev::EqPresetSave::Outcome::saved);
    ASSERT_EQ (rev::saveEqPreset ("Tight snare", eqOf ({ band (EqType::bandCut, 3000.0f, -30.0f, 0.7f) })).outcome,
               rev::EqPresetSave::Outcome::saved);
    auto* popup = rig.open();
    ASSERT_NE (popup, nullptr);
    const int other = presetIndexNamed (*popup, "Tight snare");
    uitest::mouseMove (popup->getList(), rowCentre (*popup, other));
    uitest::paintToPng (rig.window, "eq-presets-popup");
    uitest::expectLegibleLayout (*popup, "EQ presets with presets of the user's, normal and letterbox");

    // Building this Rig deletes the two presets saved above, so its popup shows the note in the
    // user's section.
    Rig none;
    auto* empty = none.open();
    ASSERT_NE (empty, nullptr);
    // Asks for a position beyond the end; the viewport limits it to the last full view, which is
    // where the note is.
    empty->getViewport().setViewPosition (0, empty->getList().getHeight());
    uitest::paintToPng (none.window, "eq-presets-none-yet");
    uitest::expectLegibleLayout (*empty, "EQ presets with none of the user's");

    // The wide layout's window is 480 high: the list is capped lower.
    Rig wide (mine, 480);
    // By the rule checked in the size test, a height of 480 leaves 480 - 118 = 362 for the list
    // instead of 396.
    auto* low = wide.open();
    ASSERT_NE (low, nullptr);
    uitest::expectLegibleLayout (*low, "EQ presets, wide");
}

} // namespace
