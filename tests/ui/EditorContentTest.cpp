/*
 * Tests the editor's content area and the editor around it: where the views lie in both layouts,
 * their stacking, keys, part selection, undo and window scale. Layout tests build a Content
 * directly on a fake model. The EditorKeys fixture instead opens a real processor and editor,
 * gives the undo history a clock the test moves, and calls keyPressed, callbacks or timerCallback
 * itself rather than waiting for events. An editor has to be closed before its processor is
 * replaced.
 */
#include "app/SettingsFile.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "scene/PartParam.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/SonavelEditorContent.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using Rect = juce::Rectangle<int>;

// Registers the factory first, as the processor obtains its editor through it. The caller owns the
// editor and must destroy it before the processor.
std::unique_ptr<SonavelEditor> openEditor (SonavelProcessor& processor)
{
    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    return std::unique_ptr<SonavelEditor> (dynamic_cast<SonavelEditor*> (processor.createEditorIfNeeded()));
}

const juce::KeyPress escape { juce::KeyPress::escapeKey };
const juce::KeyPress space { juce::KeyPress::spaceKey };
const juce::KeyPress undoKey { 'z', juce::ModifierKeys::commandModifier, 'z' };
const juce::KeyPress redoKey { 'Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z' };
juce::KeyPress digit (int n) { return { '0' + n, {}, static_cast<juce::juce_wchar> ('0' + n) }; }
} // namespace

TEST (EditorContent, LaysTheViewsOutInTheNormalAndTheWideLayout)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        bool partsList, wide;
        int width, height;
        Rect header, timeline, partsListBounds, spacePanel;
        bool partsListVisible;
    };
    // Normal layout: 62 of header and 176 of timeline leave 818 - 238 = 580 below, with 352 of the
    // width for the parts list. Wide layout: the panel on the right is 732 + c. At 2500, L = 2500
    // - 732 = 1768 and c = 0.46 × 1768 = 813; at 4000 the same share would be 1503, so c stops at
    // 1040. When the height is short, the header keeps what there is and the views below it get
    // height 0.
    const Case cases[] = {
        { "design size", true, false, 1240, 818, { 0, 0, 1240, 62 }, { 0, 62, 1240, 176 }, { 0, 238, 352, 580 }, { 352, 238, 888, 580 }, true },
        { "plug-in: no parts list", false, false, 1240, 818, { 0, 0, 1240, 62 }, { 0, 62, 1240, 176 }, {}, { 0, 238, 1240, 580 }, false },
        { "wide at its reference width", true, true, 1772, 480, { 0, 0, 1772, 52 }, { 0, 52, 420, 428 }, {}, { 420, 52, 1352, 428 }, false },
        { "wide beyond it: c = 0.46 L", true, true, 2500, 600, { 0, 0, 2500, 52 }, { 0, 52, 2500 - (732 + 813), 548 }, {}, { 2500 - (732 + 813), 52, 732 + 813, 548 }, false },
        { "wide and very wide: c at most 1040", false, true, 4000, 600, { 0, 0, 4000, 52 }, { 0, 52, 4000 - 1772, 548 }, {}, { 4000 - 1772, 52, 1772, 548 }, false },
        { "narrower than the list", true, false, 300, 818, { 0, 0, 300, 62 }, { 0, 62, 300, 176 }, { 0, 238, 300, 580 }, { 300, 238, 0, 580 }, true },
        { "too low: the header takes it all", true, false, 1240, 40, { 0, 0, 1240, 40 }, { 0, 40, 1240, 0 }, { 0, 40, 352, 0 }, { 352, 40, 888, 0 }, true },
        { "wide and too low", true, true, 1772, 30, { 0, 0, 1772, 30 }, { 0, 30, 420, 0 }, {}, { 420, 30, 1352, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uitest::FakeModel model;
        model.processPanel = c.partsList;
        SonavelEditor::Content content (model, nullptr);
        content.setWide (c.wide);
        content.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (content.header.getBounds(), c.header);
        EXPECT_EQ (content.timeline.getBounds(), c.timeline);
        EXPECT_EQ (content.spacePanel.getBounds(), c.spacePanel);
        // In the normal layout the browser covers the full width below the timeline, parts list
        // included; in the wide one it matches the space panel.
        const auto lower = c.wide ? c.spacePanel : Rect (0, c.timeline.getBottom(), c.width, c.height - c.timeline.getBottom());
        EXPECT_EQ (content.roomBrowser.getBounds(), lower) << "the browser lies over the lower area or the panel's column";
        EXPECT_EQ (content.spacePanel.isWide(), c.wide);
        EXPECT_EQ (content.partsList.isVisible(), c.partsListVisible);
        if (c.partsListVisible)
        {
            EXPECT_EQ (content.partsList.getBounds(), c.partsListBounds);
        }
        EXPECT_EQ (content.settingsPage.getBounds(), Rect (0, c.header.getHeight(), c.width, c.height - c.header.getHeight()));
        EXPECT_EQ (content.exportPanel.getBounds(), Rect (0, 0, c.width, c.height));
        EXPECT_EQ (content.processPanel.getBounds(), Rect (0, 0, c.width, c.height));
        EXPECT_EQ (content.getTopStripHeight(), c.wide ? 30 : 36);
        EXPECT_EQ (content.header.isWide(), c.wide);
        EXPECT_EQ (content.modeSwitch.isWide(), c.wide);
        // The switch is placed from the logo's left edge: it starts 204 to the left and is 189
        // wide, so it ends 15 short of the logo. It also reaches 14 below the header.
        const int logoEdge = static_cast<int> (std::floor (content.header.getLogoBounds().getX()));
        EXPECT_EQ (content.modeSwitch.getBounds(), Rect (logoEdge - 204, 0, 189, c.header.getHeight() + 14));
    }
}

TEST (EditorContent, StacksTheViewsAndShowsOnlyTheMainPageAtFirst)
{
    SKIP_WITHOUT_DISPLAY();
    for (const bool ownTransport : { false, true })
    {
        SCOPED_TRACE (ownTransport);
        uitest::FakeModel model;
        model.processPanel = true;
        model.ownTransport = ownTransport;
        SonavelEditor::Content content (model, nullptr);
        // Child order is paint order in JUCE, so later entries lie on top. Read from the end, the
        // settings page, process panel and export panel come in the order in which Escape closes
        // them.
        const std::vector<juce::Component*> order { &content.header, &content.timeline, &content.partsList, &content.spacePanel,
                                                    &content.modeSwitch, &content.roomBrowser, &content.exportPanel, &content.processPanel, &content.settingsPage };
        ASSERT_EQ (content.getNumChildComponents(), static_cast<int> (order.size()));
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ (content.getChildComponent (static_cast<int> (i)), order[i]) << i;
        EXPECT_FALSE (content.settingsPage.isVisible());
        EXPECT_EQ (content.modeSwitch.isVisible(), ! ownTransport);
        EXPECT_TRUE (content.partsList.isVisible());
    }
}

struct EditorKeys : ::testing::Test
{
    // The scale sits in settings shared by the whole process, and a value left there would change
    // the size the editor opens at.
    EditorKeys() { rev::SettingsFile::instance().removeValue ("windowScale"); }
    ~EditorKeys() override { rev::SettingsFile::instance().removeValue ("windowScale"); }

    // The new processor replaces the old one before a new editor exists, so an editor from an
    // earlier call must already be gone. The clock goes in right after, before a test can begin a
    // step.
    void open (bool standalone)
    {
        processor = processortest::makeProcessor (standalone);
        editor = openEditor (*processor);
        history().setClock ([this] { return now; });
    }

    rev::UndoHistory& history() { return *editor->getModel().getUndoHistory(); }
    SonavelEditor::Content& content() { return editor->getContent(); }

    /** A closed step that changed the room of `part`. */
    void roomStep (int part, const char* room)
    {
        history().begin (processor->scene, "room change", false);
        editor->getModel().setPartRoom (part, room);
        history().record (processor->scene);
    }

    double now = 1000.0;
    // Members are destroyed in reverse order, so the editor goes before the processor it was
    // opened on.
    std::unique_ptr<SonavelProcessor> processor;
    std::unique_ptr<SonavelEditor> editor;
};

TEST_F (EditorKeys, EscapeClosesTheTopmostPageOrPanelOnly)
{
    SKIP_WITHOUT_DISPLAY();
    open (true);
    // showSettings hides the process panel, so it is shown again by hand further down; Escape then
    // meets settings, process panel and export panel at once.
    content().processPanel.open (rev::ui::ProcessPanel::reasonProcessAgain);
    editor->showSettings();
    content().exportPanel.setVisible (true);
    EXPECT_FALSE (content().processPanel.isVisible()) << "opening the settings page hides the process panel";
    content().processPanel.setVisible (true);

    // State after one Escape per row: settings, process panel and export panel close in turn. The
    // fourth press finds nothing open and is left unconsumed.
    struct Step { bool settings, process, exportPanel, consumed; };
    for (const Step expected : { Step { false, true, true, true }, Step { false, false, true, true },
                                 Step { false, false, false, true }, Step { false, false, false, false } })
    {
        EXPECT_EQ (editor->keyPressed (escape), expected.consumed);
        EXPECT_EQ (content().settingsPage.isVisible(), expected.settings);
        EXPECT_EQ (content().processPanel.isVisible(), expected.process);
        EXPECT_EQ (content().exportPanel.isVisible(), expected.exportPanel);
    }
    EXPECT_FALSE (editor->keyPressed ({ juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0 }));
}

TEST_F (EditorKeys, SettingsIsAToggleAndHidingItRepaintsTheHeader)
{
    SKIP_WITHOUT_DISPLAY();
    open (true);
    editor->showSettings();
    EXPECT_TRUE (content().settingsPage.isVisible());
    int closes = 0;
    // The editor's own handler is kept and called from the counting one, so closing still does its
    // usual work while the test counts it.
    const auto repaintHeader = content().settingsPage.onClose;
    ASSERT_TRUE (repaintHeader != nullptr);
    content().settingsPage.onClose = [&] { ++closes; repaintHeader(); };
    editor->showSettings();
    EXPECT_FALSE (content().settingsPage.isVisible());
    EXPECT_EQ (closes, 1);
    content().header.onSettings();
    EXPECT_TRUE (content().settingsPage.isVisible());
}

TEST_F (EditorKeys, DigitsChooseThePartOnlyWhereTheUserCanChoose)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; bool standalone; int mode; int key; bool consumed; int part; };
    // Keys count from 1 and parts from 0: digit 3 picks part 2, and 7 is beyond the six parts. In
    // the plug-in the part follows options.stem, so even selectPart (0) ends at 4 and the digit is
    // not taken.
    const Case cases[] = {
        { "standalone, Studio", true, 1, 3, true, 2 },
        { "standalone, digit 6", true, 1, 6, true, 5 },
        { "standalone, 7 is no part", true, 1, 7, false, 0 },
        { "plug-in", false, 1, 3, false, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (c.standalone);
        processor->session.options.stem = 4;
        editor->selectPart (0);
        EXPECT_EQ (editor->keyPressed (digit (c.key)), c.consumed);
        EXPECT_EQ (editor->getSelectedPart(), c.part);
        EXPECT_EQ (editor->getSpacePanel().getPart(), c.part);
        for (int row = 0; row < 6; ++row)
            EXPECT_EQ (content().partsList.getRow (row).isSelected(), row == c.part) << row;
        editor = nullptr;
    }
}

TEST_F (EditorKeys, PartRequestsInLiveFollowTheModel)
{
    SKIP_WITHOUT_DISPLAY();
    open (false);
    // Quality 0 puts the plug-in in Live mode, where the model's stem, 3, wins over the requested
    // part 1.
    processor->session.quality = 0;
    processor->session.options.stem = 3;
    ASSERT_EQ (editor->getModel().getMode(), rev::ui::Model::modeLive);
    content().partsList.onSelectPart (1);
    EXPECT_EQ (editor->getSelectedPart(), 3);
}

TEST_F (EditorKeys, SpaceWithoutAnOwnTransportIsNotConsumed)
{
    SKIP_WITHOUT_DISPLAY();
    open (false);
    ASSERT_FALSE (editor->getModel().hasOwnTransport());
    EXPECT_FALSE (editor->keyPressed (space));
}

TEST_F (EditorKeys, CommandZUndoesOnceTheStepIsClosedAndShiftRedoes)
{
    SKIP_WITHOUT_DISPLAY();
    open (false);
    const auto before = processor->scene.roomId (2);
    history().begin (processor->scene, {}, false);
    editor->getModel().setPartRoom (2, "hall");

    // The key is consumed although the open step blocks the undo, so the return value alone does
    // not tell whether anything was undone.
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (processor->scene.roomId (2), "hall") << "nothing while the step is open";

    // More than the 2000 ms a step may stay open; the direct timerCallback then closes it without
    // real waiting.
    now += 2500.0;
    editor->timerCallback();
    ASSERT_FALSE (history().isStepOpen());
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (processor->scene.roomId (2), before);
    EXPECT_TRUE (editor->keyPressed (redoKey));
    EXPECT_EQ (processor->scene.roomId (2), "hall");
}

TEST_F (EditorKeys, UndoingAOnePartStepSelectsThatPart)
{
    SKIP_WITHOUT_DISPLAY();
    open (true);
    roomStep (1, "hall");
    roomStep (1, "plate");
    editor->selectPart (4);
    // The last step touched part 1 alone, so undoing moves the selection there from 4, in the
    // editor and in the space panel.
    editor->undoRedo (false);
    EXPECT_EQ (editor->getSelectedPart(), 1);
    EXPECT_EQ (editor->getSpacePanel().getPart(), 1);
}

TEST_F (EditorKeys, Screenshots)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; bool standalone; bool settings; };
    for (const Case c : { Case { "editor-standalone-empty", true, false }, Case { "editor-settings", true, true },
                          Case { "editor-plugin-studio", false, false } })
    {
        SCOPED_TRACE (c.name);
        open (c.standalone);
        if (c.settings)
            editor->showSettings();
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // The window needs the message loop to run before it is painted. The pictures are for
        // looking at; the test itself compares nothing.
        frametest::pumpFor (400);
        frametest::saveScreenshot (c.name);
        editor->removeFromDesktop();
        editor = nullptr;
    }
}

TEST (EditorWindowScale, AStoredScaleThatIsNotANumberOpensAtTheDesignSize)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* stored; int width, height; };
    // Text that is not wholly a number, such as 1.5x, gives scale 1. Numbers are held to 0.75..1.6
    // and sizes cut to whole pixels: 818 × 0.75 = 613.5 gives 613, and 818 × 1.6 = 1308.8 gives
    // 1308.
    const Case cases[] = { { "abc", 1240, 818 }, { "", 1240, 818 }, { "1.5x", 1240, 818 }, { "1.5", 1860, 1227 },
                           { "0", 930, 613 }, { "9", 1984, 1308 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        rev::SettingsFile::instance().setValue ("windowScale", c.stored);
        EXPECT_EQ (SonavelEditor::savedWindowSize(), Rect (0, 0, c.width, c.height));
    }
    rev::SettingsFile::instance().removeValue ("windowScale");
}

TEST_F (EditorKeys, TheStandaloneWindowTakesTheWindowColourAndIsOpaque)
{
    SKIP_WITHOUT_DISPLAY();
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone);
        juce::DocumentWindow window ("test", juce::Colours::red.withAlpha (0.5f), juce::DocumentWindow::allButtons);
        open (standalone);
        // The window sizes itself to the editor but does not own it, so it has to let go of it
        // before the editor is destroyed below.
        window.setContentNonOwned (editor.get(), true);
        EXPECT_EQ (window.getBackgroundColour() == juce::Colour (rev::ui::Palette::window), standalone);
        if (standalone)
        {
            EXPECT_TRUE (window.isOpaque());
            // The scheme belongs to the process-wide default look and feel; the reference cast
            // throws if that is not a LookAndFeel_V4.
            const auto& scheme = dynamic_cast<juce::LookAndFeel_V4&> (juce::LookAndFeel::getDefaultLookAndFeel()).getCurrentColourScheme();
            EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground), juce::Colour (rev::ui::Palette::well));
            EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::outline).getAlpha(), 0x2b);
        }
        window.clearContentComponent();
        editor = nullptr;
    }
}

TEST (EditorUndo, ASnapshotIsRestoredItemByItemWithRowsAsHostGestures)
{
    uitest::FakeModel model;
    rev::UndoSnapshot snapshot;
    std::vector<rev::UndoChange> items;
    std::vector<std::string> expected;
    // Joins the pieces with single blanks, as in setPartEq 2 0, the form in which the fake model's
    // call list is compared.
    const auto text = [] (auto... pieces)
    {
        std::ostringstream line;
        const char* blank = "";
        ((line << blank << pieces, blank = " "), ...);
        return line.str();
    };
    constexpr int part = 2;
    // Kinds below kPartParamCount are parameter rows; those after them, up to and including
    // presetName, cover the room, the two EQs and the preset name. The order of the items fixes
    // the order of the expected calls.
    for (int kind = 0; kind <= rev::UndoChange::presetName; ++kind)
    {
        SCOPED_TRACE (kind);
        items.push_back ({ part, kind });
        if (kind < rev::kPartParamCount)
        {
            const auto& row = rev::kPartParams[(size_t) kind];
            // A quarter of the way up lies inside the row's range, and begin and end around the
            // set make one host gesture per row.
            const float value = row.minimum + (row.maximum - row.minimum) * 0.25f;
            snapshot.values[part][(size_t) kind] = value;
            expected.push_back (text ("beginPartParamGesture", part, kind));
            expected.push_back (text ("setPartParam", part, kind, value));
            expected.push_back (text ("endPartParamGesture", part, kind));
        }
    }
    snapshot.roomIds[part] = "Halls/Concert Hall";
    snapshot.roomEq[part][0].gain = 3.0f;
    snapshot.partEq[part][1].gain = -4.0f;
    snapshot.presetNames[part] = "Airy";
    expected.push_back (text ("setPartRoom", part, "Halls/Concert Hall"));
    // The last number tells the two EQs apart: 0 for the room's, 1 for the part's.
    expected.push_back (text ("setPartEq", part, 0));
    expected.push_back (text ("setPartEq", part, 1));
    expected.push_back (text ("setPartPresetName", part, "Airy"));

    SonavelEditor::applyUndoSnapshot (model, snapshot, items);
    EXPECT_EQ (model.takeCalls(), expected);
    EXPECT_EQ (model.scene.roomId (part), "Halls/Concert Hall");
    EXPECT_EQ (model.scene.roomEqCopy (part)[0].gain, 3.0f);
    EXPECT_EQ (model.scene.partEqCopy (part)[1].gain, -4.0f);
    EXPECT_EQ (model.scene.presetName (part), "Airy");
    EXPECT_FLOAT_EQ (model.scene.values[part][rev::PartRow::decay].load(), snapshot.values[part][rev::PartRow::decay]);
}
