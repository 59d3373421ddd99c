// The editor in a real window on the private X display, driven by the X server's test extension:
// keys and clicks reach it through the framework's own event dispatch, and a key the editor does not
// take reaches the component around it.

#include "rooms/IrLibrary.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/app/XTestInput.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "session/StemSource.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/EditWithUndo.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <initializer_list>

namespace
{
// Checks the whole editor from the outside: a test opens it in a top-level window, sends keys and
// clicks through X or calls its callbacks, then looks at the visible panels, the undo history, the
// scene and the keys the editor left. The fixture owns the window, processor and editor, and can
// swap the processor's own model for a scripted one that logs its calls. X events, imports and
// room shaping finish later, so tests pump the message loop until a condition holds. The undo
// clock is moved by hand and ticks are often run by calling timerCallback() directly. Factories,
// clocks and readers set on the editor class are static, so whoever sets one must clear it again.
const std::vector<std::string> packRooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall" };

/** The factory rooms, made once per test process before the library first looks for them. */
bool makeRoomPack()
{
    // The static local runs the lambda on the first call and keeps its result, a failure included.
    // Later tests get the same answer without building the pack a second time.
    static const bool made = []
    {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, packRooms, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    return made;
}

/** The window around the editor: it takes the keys the editor leaves, as a host's window would. */
struct HostWindow : juce::Component
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        // Stores the bare key code without modifiers. Returning true ends the key's way here, so
        // each key the editor leaves is added once.
        keysLeft.add (key.getKeyCode());
        return true;
    }
    juce::Array<int> keysLeft;
};

struct EditorWindow : ::testing::Test
{
    // The editor goes first, while the window and the processor still exist. The model factory is
    // cleared because its lambda captures this fixture and would otherwise outlive it.
    ~EditorWindow() override
    {
        close();
        SonavelEditor::setModelFactoryForTesting (nullptr);
    }

    // Takes the editor out of the window before deleting it, and leaves the processor alone
    // because the editor refers to it. The fake model dies with the editor, so the raw pointer is
    // cleared too. It may be called again when nothing is open, as open() and the destructor do.
    void close()
    {
        if (editor != nullptr)
            host.removeChildComponent (editor.get());
        host.removeFromDesktop();
        editor = nullptr;
        fake = nullptr;
    }

    /** A standalone (or plug-in) processor's editor at its design size in a window on the display,
        with the keyboard focus; over the processor's own model, or over a scripted one set up by
        `script` (then `fake`, owned by the editor). */
    void open (bool standalone, std::function<void (uitest::FakeModel&)> script = {})
    {
        close();
        // Drops a factory left by an earlier open() in the same test, so that a call without a
        // script gets the processor's own model.
        SonavelEditor::setModelFactoryForTesting (nullptr);
        if (script != nullptr)
            SonavelEditor::setModelFactoryForTesting ([this, script] (SonavelProcessor&)
                                                      {
                                                          auto model = std::make_unique<uitest::FakeModel>();
                                                          // The script runs before the editor receives the
                                                          // model, so the editor never sees the unscripted
                                                          // defaults.
                                                          script (*model);
                                                          // The pointer has to be read before the move on the
                                                          // next line, which leaves the unique_ptr empty.
                                                          fake = model.get();
                                                          return std::unique_ptr<rev::ui::Model> (std::move (model));
                                                      });
        // Replaces the processor of an earlier open(). close() has already deleted the editor that
        // referred to the old one.
        processor = processortest::makeProcessor (standalone);
        SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
        // The fixture owns the editor from here on. If the processor returned some other editor
        // type, the cast would give null and the assertion below would stop open().
        editor.reset (dynamic_cast<SonavelEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        // The history reads the fixture's clock, so a test makes time pass by adding to now
        // instead of waiting.
        history().setClock ([this] { return now; });
        // The window is a member reused by each open(), so keys left in an earlier pass of a loop
        // must not count in the next.
        host.keysLeft.clear();
        host.setBounds (20, 20, editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible (*editor);
        host.addToDesktop (0);
        host.setVisible (true);
        // Showing a window takes a round trip to the X server. The peer is required as well
        // because focusEditor() dereferences it.
        ASSERT_TRUE (frametest::pumpUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }));
        focusEditor();
    }

    void focusEditor()
    {
        host.toFront (true);
        editor->grabKeyboardFocus();
        // Two conditions are needed: the framework must count the editor or one of its children as
        // focused, and the X window itself must hold the focus, or synthesized keys would go
        // elsewhere.
        ASSERT_TRUE (frametest::pumpUntil ([&] { return editor->hasKeyboardFocus (true) && host.getPeer()->isFocused(); }));
    }

    // Needs an open editor whose model has an undo history, as the pointer is dereferenced
    // unchecked.
    rev::UndoHistory& history() { return *editor->getModel().getUndoHistory(); }
    SonavelEditor::Content& content() { return editor->getContent(); }
    rev::ui::Model& model() { return editor->getModel(); }

    // The time the undo history sees. It stands still unless a test adds to it, so an idle step
    // closes just when the test wants it to.
    double now = 1000.0;
    frametest::XTestInput input;
    HostWindow host;
    // Declared before the editor, so that it is destroyed after it.
    std::unique_ptr<SonavelProcessor> processor;
    std::unique_ptr<SonavelEditor> editor;
    // Does not own the model. It is set by an open() with a script and valid until the next
    // close(); without a script it stays null.
    uitest::FakeModel* fake = nullptr;
};

/** Scripts of the view model for the three places the editor runs in. */
void standaloneStudio (uitest::FakeModel& m)
{
    m.standalone = true;
    m.processPanel = true;
    m.ownTransport = true;
    m.mode = rev::ui::Model::modeStudio;
}
// Leaves the standalone, process panel and transport flags at the fake's defaults. That difference
// from standaloneStudio is what the plug-in cases rest on.
void pluginStudio (uitest::FakeModel& m) { m.mode = rev::ui::Model::modeStudio; }
void pluginLive (uitest::FakeModel& m)
{
    m.mode = rev::ui::Model::modeLive;
    m.liveAvailable = true;
}

bool called (const std::vector<std::string>& calls, const std::string& prefix)
{
    // rfind with start 0 can match at the very beginning only, so this is a prefix test. Callers
    // pass "process " with the trailing space, which keeps out longer names that merely begin with
    // the same word.
    return std::any_of (calls.begin(), calls.end(), [&] (const std::string& c) { return c.rfind (prefix, 0) == 0; });
}
} // namespace

// Runs over the processor's own model and makes two visits to the browser. The first is abandoned
// with Escape and must leave no trace; the second is kept with Return and must add exactly one
// undo entry, however many changes were made during it.
TEST_F (EditorWindow, FOpensTheBrowserEscapeRestoresAndAClickedRoomKeptByReturnIsOneStep)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    ASSERT_TRUE (input.connected());
    open (true);
    editor->selectPart (2);
    model().setPartRoom (2, "Halls/Concert Hall");
    // Remembered so that Escape can be shown to restore the parameter as well as the room.
    const float decayBefore = processortest::partValue (*processor, 2, rev::PartRow::decay);
    auto& browser = content().roomBrowser;

    input.key (XK_f);
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getPart(), 2);
    EXPECT_EQ (browser.tabLabel (browser.getTab()), "Halls") << "the browser opens on the family of the part's room";
    // The first tab counts the rooms of all families, three in this pack. The test clicks that tab
    // later to reach a plate from the Halls tab.
    EXPECT_EQ (browser.getTabCounts().front(), static_cast<int> (packRooms.size()));
    EXPECT_TRUE (history().isStepOpen()) << "the visit is one open step";
    // Moves the clock well past the idle time and runs one tick. In the test of the undo key a
    // shorter wait of 2500 closes an ordinary step, so here it is the open visit that holds the
    // step.
    now += 5000.0;
    editor->timerCallback();
    EXPECT_TRUE (history().isStepOpen()) << "the idle closer leaves the visit's step open";

    // Tried while the browser is open, then put back by Escape.
    model().setPartRoom (2, "Rooms/Drum Booth");
    model().setPartParamAsGesture (2, rev::PartRow::decay, decayBefore + 40.0f);
    input.key (XK_Escape);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (processor->scene.roomId (2), "Halls/Concert Hall");
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, 2, rev::PartRow::decay), decayBefore);
    EXPECT_FALSE (history().isStepOpen());
    EXPECT_TRUE (editor->hasKeyboardFocus (true)) << "the editor takes the keys again";
    EXPECT_TRUE (host.keysLeft.isEmpty());

    // Counted after the abandoned visit, because the setup above may have left entries of its own.
    // The check further down compares against this number plus one.
    const auto entriesBefore = history().getEntries().size();
    input.key (XK_f, { XK_Shift_L });
    ASSERT_TRUE (browser.isVisible()) << "F as well as f";
    // The browser opens on the Halls tab again, where the plate is not listed, so the test first
    // switches to the tab with every room.
    input.click (browser.localPointToGlobal (browser.tabBounds (0).getCentre()));
    ASSERT_EQ (browser.getTab(), 0);
    // Looks the row up by id, so that the test does not depend on how the browser sorts its rooms.
    const auto plate = std::find_if (browser.getRows().begin(), browser.getRows().end(),
                                     [] (const rev::IrInfo* info) { return info->id == "Plates/Vocal Plate"; });
    ASSERT_NE (plate, browser.getRows().end());
    const int row = (int) (plate - browser.getRows().begin());
    auto& list = browser.getList();
    // A real click needs the row inside the visible part of the list. The position read next is
    // relative to the current scroll, so scrolling has to come first.
    list.scrollToEnsureRowIsOnscreen (row);
    input.click (list.localPointToGlobal (list.getRowPosition (row, true).getCentre()));
    EXPECT_TRUE (browser.isVisible()) << "a click auditions the room";
    EXPECT_EQ (processor->scene.roomId (2), "Plates/Vocal Plate");
    input.key (XK_Return);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (processor->scene.roomId (2), "Plates/Vocal Plate");
    ASSERT_EQ (history().getEntries().size(), entriesBefore + 1);
    EXPECT_EQ (history().getEntries().back().name, "room change");
    // Keeping a room with Return also puts it at the front of the library's recent rooms.
    EXPECT_EQ (rev::IrLibrary::instance().recentIrs()[0], "Plates/Vocal Plate");

    // Undo goes back to the hall the part had before the visit.
    input.key (XK_z, { XK_Control_L });
    EXPECT_EQ (processor->scene.roomId (2), "Halls/Concert Hall") << "one undo takes the whole visit back";
}

/** An engine whose six parts are the song itself, each with the song as its recorded room. */
juce::String copyingEngine()
{
    // A shell script body that expects $out to name the result folder. It writes twelve files, a
    // dry and a room copy for each of the six keys, then meta.json, and reports the done event
    // last, after the results are in place.
    return "for k in vocals drums bass guitar piano other; do\n"
           "  cp \"$out/source.wav\" \"$out/dry_$k.wav\"; cp \"$out/source.wav\" \"$out/room_$k.wav\"\n"
           "done\n"
           "echo '{\"mode\": \"mix\", \"strength\": \"high\"}' > \"$out/meta.json\"\n"
           "echo '{\"event\": \"done\"}'\n";
}

// Takes the long way with no scripted model: a song is imported, a fake engine program separates
// it, and the render thread shapes rooms for the result. Only then does it press keys in the
// browser, so the checks cover the scene and the shaped room together.
TEST_F (EditorWindow, InTheStandaloneApplicationDownAuditionsRoomsTheRenderThreadShapesAndEscapeRestores)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    ASSERT_TRUE (input.connected());
    testsupport::TemporaryFolder folder;
    testsupport::ScopedEnvironment environment;
    testsupport::FakeEngine engine (juce::File (folder.path()).getChildFile ("engine"), copyingEngine());
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    open (true);
    // No host drives this processor, so the test prepares it for playback itself.
    processor->prepareToPlay (48000.0, 512);

    const auto song = juce::File (folder.path()).getChildFile ("song.wav");
    // Four seconds of noise at 22050 Hz, which is 88200 frames.
    testsupport::writeWav (song.getFullPathName().toStdString(), testsupport::ResultFolder::noiseFor ("song", 22050 * 4), 22050);
    model().importFile (song);
    // Import and processing run in the background, so these waits get long limits, and a failure
    // prints the model's own error text.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model().getStatus().state == rev::ui::Model::readyToProcess; }, 20000))
        << model().getStatus().errorText;
    // As a user would: the standalone's process panel asks first, so that it cannot open over the views later.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return content().processPanel.isVisible(); }));
    model().process (model().getProcessAllOptions());
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model().getStatus().state == rev::ui::Model::processed; }, 30000))
        << model().getStatus().errorText;
    // The panel was shown for the new source and would take the first Escape. It is hidden and the
    // focus is fetched back before any key is sent.
    content().processPanel.setVisible (false);
    focusEditor();

    constexpr int part = 1;
    editor->selectPart (part);
    model().setPartRoom (part, "Halls/Concert Hall");
    // 150 differs from the default of 100 on purpose: an auditioned room must show 100, and Escape
    // must bring back 150.
    rev::ui::setPartParamWithUndo (model(), part, rev::PartRow::decay, 150.0f);
    // Waits for the first shaped room, so that the loop below has something to compare against.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model().getRoomIr (part) != nullptr; }, 10000)) << "the part's room is shaped";
    const float decayBefore = processortest::partValue (*processor, part, rev::PartRow::decay);
    auto& browser = content().roomBrowser;

    input.key (XK_f);
    ASSERT_TRUE (browser.isVisible());
    input.click (browser.localPointToGlobal (browser.tabBounds (0).getCentre()));
    ASSERT_EQ (browser.getTab(), 0);
    for (int step = 0; step < 2; ++step)
    {
        SCOPED_TRACE (step);
        // Taken before the key press. A newly shaped room is a different object, so comparing the
        // two shows that the render thread has published again.
        const auto shownBefore = model().getRoomIr (part);
        input.key (XK_Down);
        const auto& list = browser.getList();
        // With exactly one row selected, getSelectedRow() is a valid index for the lookup on the
        // next line.
        ASSERT_EQ (list.getNumSelectedRows(), 1);
        const auto id = browser.getRows()[(size_t) list.getSelectedRow()]->id;
        EXPECT_NE (id, "Halls/Concert Hall");
        EXPECT_EQ (processor->scene.roomId (part), id) << "the scene holds each room the arrows reach";
        // The now inside the lambda is the current shaped room and hides the fixture's clock of
        // the same name. A null result counts as not ready yet.
        EXPECT_TRUE (frametest::pumpUntil ([&] { auto now = model().getRoomIr (part); return now != nullptr && now != shownBefore; }, 10000))
            << "the render thread publishes the shaped room";
    }
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, part, rev::PartRow::decay), 100.0f) << "a new room starts from the defaults";

    const auto auditioned = model().getRoomIr (part);
    input.key (XK_Escape);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (processor->scene.roomId (part), "Halls/Concert Hall");
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, part, rev::PartRow::decay), decayBefore);
    // Shaping is asynchronous, so the scene holds the old room at once while the shaped room
    // follows later. The test waits until it is no longer the last auditioned one.
    EXPECT_TRUE (frametest::pumpUntil ([&] { return model().getRoomIr (part) != auditioned; }, 10000))
        << "the part's own room is shaped again";
    EXPECT_FALSE (history().isStepOpen());

    // Pictures: the normal layout with a search typed, the wide one (compact below 546 px) comparing.
    input.key (XK_f);
    input.click (browser.localPointToGlobal (browser.tabBounds (0).getCentre()));
    // The letters go out as plain key presses after a click on a tab, so this also shows that the
    // search field receives the typing.
    for (const auto letter : { XK_h, XK_a, XK_l, XK_l })
        input.key (letter);
    EXPECT_EQ (browser.getSearchField().getText(), "hall");
    frametest::pumpFor (200);
    frametest::saveScreenshot ("editor-roombrowser-search");
    input.key (XK_Escape);

    // The layout is forced on the content alone while the window keeps its size. The clicks that
    // follow are therefore handed to the browser directly instead of going through the X pointer.
    content().setWide (true);
    content().setBounds (0, 0, 1772, 480);
    browser.open (part);
    ASSERT_TRUE (browser.isCompact());
    uitest::click (browser, browser.tabBounds (0).getCentre().toFloat());
    browser.getList().selectRow (1);
    uitest::click (browser, browser.similarButtonBounds().getCentre().toFloat());
    EXPECT_EQ (browser.getSortMode(), rev::ui::RoomBrowser::sortSimilar);
    uitest::paintToPng (content(), "editor-roombrowser-wide-similar");
    browser.close (false);
    // Returns to the normal layout, and resized() places the content within the editor again.
    content().setWide (false);
    editor->resized();
    // Ends the session's work before the fixture takes the editor and the processor down.
    processor->session.cancel();
}

// Stacks four pages and panels on top of each other and peels them off with one Escape each:
// settings, process, export, browser. The fifth finds nothing to close and must travel on to the
// window around the editor.
TEST_F (EditorWindow, EscapeClosesTheTopmostPageOrPanelAndOtherwiseLeavesTheKey)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    open (true, standaloneStudio);
    content().processPanel.open (rev::ui::ProcessPanel::reasonProcessAgain);
    editor->showSettings();
    EXPECT_FALSE (content().processPanel.isVisible()) << "opening the settings page hides the process panel";
    // Showing the settings page has just hidden the process panel, so it is made visible again by
    // hand to get all four up together. The browser is likewise forced visible after its open().
    content().processPanel.setVisible (true);
    content().exportPanel.setVisible (true);
    content().roomBrowser.open (0);
    content().roomBrowser.setVisible (true);
    focusEditor();

    // What is still visible after an Escape, and whether the window has received the key by then.
    struct Step { bool settings, process, exportPanel, browser, left; };
    for (const Step expected : { Step { false, true, true, true, false }, Step { false, false, true, true, false },
                                 Step { false, false, false, true, false }, Step { false, false, false, false, false },
                                 Step { false, false, false, false, true } })
    {
        input.key (XK_Escape);
        EXPECT_EQ (content().settingsPage.isVisible(), expected.settings);
        EXPECT_EQ (content().processPanel.isVisible(), expected.process);
        EXPECT_EQ (content().exportPanel.isVisible(), expected.exportPanel);
        EXPECT_EQ (content().roomBrowser.isVisible(), expected.browser);
        EXPECT_EQ (host.keysLeft.contains (juce::KeyPress::escapeKey), expected.left);
    }
    EXPECT_FALSE (called (fake->calls, "resetSession")) << "a panel opened to process again keeps the source";
}

// The counterpart of the closing check in the test before: here the panel was opened by a tick
// that found a new source, so Escape also resets the session.
TEST_F (EditorWindow, ANewSourceOpensTheProcessPanelAndEscapeThereDiscardsIt)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    open (true, standaloneStudio);
    fake->sourceReady = true;
    editor->timerCallback();
    ASSERT_TRUE (content().processPanel.isVisible());
    focusEditor();
    input.key (XK_Escape);
    EXPECT_FALSE (content().processPanel.isVisible());
    EXPECT_TRUE (called (fake->takeCalls(), "resetSession"));
}

TEST_F (EditorWindow, SpaceAndDigitsActOnlyWhereTheyMeanSomething)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    struct Case
    {
        // The editor starts each case with part 0 selected and a model whose options name part 4,
        // so the expected part tells which of the two the editor follows.
        const char* name;
        void (*script) (uitest::FakeModel&);
        frametest::XTestInput::KeySymbol key;
        bool left;     // the editor leaves the key to the window around it
        bool playing;  // the transport afterwards
        int part;      // the part shown afterwards
    };
    // Digits count from 1 and parts from 0, so 3 chooses part 2. In the standalone Space leaves
    // part 0 as it was. In the plug-in cases the key is left and part 4 is shown. In Live the
    // digit is taken, yet the model's part 4 still wins.
    const Case cases[] = {
        { "Space plays the own transport", standaloneStudio, XK_space, false, true, 0 },
        { "Space without an own transport", pluginStudio, XK_space, true, false, 4 },
        { "a digit chooses the part", standaloneStudio, XK_3, false, false, 2 },
        { "a digit in a plug-in", pluginStudio, XK_3, true, false, 4 },
        { "a digit in Live follows the model", [] (uitest::FakeModel& m) { standaloneStudio (m); m.mode = rev::ui::Model::modeLive; },
          XK_2, false, false, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (true, [&] (uitest::FakeModel& m)
              {
                  c.script (m);
                  // The options are optional and have to be given a value before a member can be
                  // set through the arrow.
                  m.options = rev::ProcessOptions {};
                  m.options->stem = 4;
              });
        editor->selectPart (0);
        input.key (c.key);
        EXPECT_EQ (host.keysLeft.size() == 1, c.left);
        EXPECT_EQ (fake->playing, c.playing);
        EXPECT_EQ (editor->getSelectedPart(), c.part);
        EXPECT_EQ (content().spacePanel.getPart(), c.part);
    }
}

TEST_F (EditorWindow, CommandZWaitsForTheOpenStepToCloseAndShiftRedoes)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    open (false, pluginStudio);
    // Opens a step by hand and leaves it open, so the room set next belongs to a step that is
    // still collecting changes.
    history().begin (fake->scene, {}, false);
    model().setPartRoom (2, "Halls/Concert Hall");

    input.key (XK_z, { XK_Control_L });
    EXPECT_EQ (fake->scene.roomId (2), "Halls/Concert Hall") << "nothing while the step is open";
    EXPECT_TRUE (host.keysLeft.isEmpty()) << "taken all the same";

    // Lets the step go idle. The tick then closes it, and from there the same key press undoes it.
    now += 2500.0;
    editor->timerCallback();
    ASSERT_FALSE (history().isStepOpen());
    input.key (XK_z, { XK_Control_L });
    EXPECT_EQ (fake->scene.roomId (2), "");
    input.key (XK_z, { XK_Control_L, XK_Shift_L });
    EXPECT_EQ (fake->scene.roomId (2), "Halls/Concert Hall");
    EXPECT_TRUE (host.keysLeft.isEmpty());
}

// Clicks the room's name with the real pointer. Return then closes the browser again and hands the
// keys back to the editor.
TEST_F (EditorWindow, APressOnTheRoomPanelOpensTheBrowserForTheCurrentPart)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    ASSERT_TRUE (input.connected());
    open (true, standaloneStudio);
    editor->selectPart (3);
    auto& panel = content().spacePanel;
    input.click (panel.localPointToGlobal (panel.getNameBox().getCentre()));
    ASSERT_TRUE (content().roomBrowser.isVisible());
    EXPECT_EQ (content().roomBrowser.getPart(), 3);
    frametest::saveScreenshot ("editor-room-list");
    input.key (XK_Return);
    EXPECT_FALSE (content().roomBrowser.isVisible());
    EXPECT_TRUE (editor->hasKeyboardFocus (true));
}

namespace
{
/** The update check's page reader for the editors of a test, counting its calls, and the clock of the
    process-wide cache. */
struct UpdateSeams
{
    // Forgets the cached outcome first, because the cache is shared by the whole process and an
    // earlier editor may have filled it. The two lambdas capture this object, which is why the
    // destructor has to take them out again.
    UpdateSeams()
    {
        SonavelEditor::forgetCachedUpdateForTesting();
        SonavelEditor::setUpdateClockForTesting ([this] { return seconds.load(); });
        SonavelEditor::setUpdatePageReaderForTesting ([this] (rev::updatecheck::CancelToken&)
                                                      {
                                                          ++reads;
                                                          return page;
                                                      });
    }
    ~UpdateSeams()
    {
        SonavelEditor::setUpdatePageReaderForTesting (nullptr);
        SonavelEditor::setUpdateClockForTesting (nullptr);
        SonavelEditor::forgetCachedUpdateForTesting();
    }
    // What the reader returns. Unlike the two numbers below it is not atomic, so tests fill it
    // before an editor opens and starts its check.
    std::string page;
    std::atomic<int> reads { 0 };
    std::atomic<double> seconds { 100000.0 };
};
} // namespace

// Opens two editors one after the other and moves the clock between them. The first must read the
// page once. Whether the second reads it again depends on the outcome and on the time passed.
TEST_F (EditorWindow, ADefiniteUpdateOutcomeServesTheNextEditorsForSixHours)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        std::string page;
        // The first number is the outcome: 3 newer, 2 up to date, 1 no version found, 0 no answer.
        // The next three are the version, so 1.2.3 gives 1 2 3 and 2.0 gives 2 0 0. The last is 0
        // for a fresh check and 1 for a cached one.
        const char* record;    // of the first editor
        const char* notice;
        // Six hours are 21600 seconds. At 21599 the outcome still serves, at 21600 it has expired,
        // and a clock that went back by one second expires it too. An outcome without a version is
        // not kept even for 60 seconds.
        double laterSeconds;   // when the second editor opens, after the first
        bool cached;           // the second editor takes the first one's outcome
    };
    const Case cases[] = {
        { "newer version", "Current version: 1.2.3", "D 0x0704 3 1 2 3 0", "Update available: 1.2.3", 60.0, true },
        { "newer, almost six hours on", "Current version: 2.0", "D 0x0704 3 2 0 0 0", "Update available: 2.0", 21599.0, true },
        { "newer, six hours on", "Current version: 2.0", "D 0x0704 3 2 0 0 0", "Update available: 2.0", 21600.0, false },
        { "newer, the clock went back", "Current version: 2.0", "D 0x0704 3 2 0 0 0", "Update available: 2.0", -1.0, false },
        { "up to date", "Current version: 1.01", "D 0x0704 2 1 1 0 0", "", 60.0, true },
        { "no version on the page", "Nothing here", "D 0x0704 1 0 0 0 0", "", 60.0, false },
        { "no answer", "", "D 0x0704 0 0 0 0 0", "", 60.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateSeams seams;
        seams.page = c.page;
        auto sequence = processortest::nextSequence();
        open (true, standaloneStudio);
        // The check answers in the background. Its record shows that the editor has taken the
        // answer, after which one more tick must not write a second one.
        ASSERT_TRUE (frametest::pumpUntil ([&] { return ! processortest::recordsSince (sequence, 0x0704).empty(); }));
        EXPECT_EQ (seams.reads.load(), 1);
        editor->timerCallback();
        EXPECT_EQ (processortest::recordsSince (sequence, 0x0704), std::vector<std::string> { c.record }) << "once per editor";
        EXPECT_EQ (content().timeline.updateNotice.getButtonText(), c.notice);
        EXPECT_EQ (content().settingsPage.updateNotice.getButtonText(), c.notice);
        // The notice is visible exactly when the case expects a text in it.
        EXPECT_EQ (content().timeline.updateNotice.isVisible(), *c.notice != 0);

        close();
        seams.seconds = seams.seconds + c.laterSeconds;
        // A new starting point, so that the first editor's record is not counted for the second.
        sequence = processortest::nextSequence();
        open (true, standaloneStudio);
        // A single tick without pumping: a cached outcome has to be on display at once, not after
        // a wait.
        editor->timerCallback();
        if (c.cached)
        {
            EXPECT_EQ (content().timeline.updateNotice.getButtonText(), c.notice) << "at the first tick";
            // The same record with its last digit changed from 0 to 1, for example "D 0x0704 3 1 2
            // 3 1".
            auto fromCache = juce::String (c.record).dropLastCharacters (1) + "1";
            EXPECT_EQ (processortest::recordsSince (sequence, 0x0704), std::vector<std::string> { fromCache.toStdString() });
            // Gives an unwanted check time to show up before the count is read.
            frametest::pumpFor (100);
            EXPECT_EQ (seams.reads.load(), 1) << "no check";
        }
        else
        {
            EXPECT_TRUE (frametest::pumpUntil ([&] { return seams.reads.load() == 2; })) << "checks again";
        }
        // Closes the editor while the seams of this pass still exist, since they are destroyed at
        // the end of the loop body.
        close();
    }
}

TEST_F (EditorWindow, TheUpdateNoticeSitsTenPixelsLeftOfTheTimelinesPill)
{
    SKIP_WITHOUT_DISPLAY();
    UpdateSeams seams;
    seams.page = "Current version: 9.1";
    open (true, standaloneStudio);
    auto& timeline = content().timeline;
    // Runs a tick on each try, because the notice appears only once a tick has picked up the
    // answer of the background check.
    ASSERT_TRUE (frametest::pumpUntil ([&] { editor->timerCallback(); return timeline.updateNotice.isVisible(); }));
    const auto notice = timeline.updateNotice.getBounds();
    // The notice ends at the right edge of the wave area unless a button is there. Then it ends 10
    // pixels left of that button, with the process-again button considered first.
    int right = timeline.waveArea().getRight();
    if (timeline.processAgainButton.isVisible())
        right = timeline.processAgainButton.getX() - 10;
    else if (timeline.chooseAnotherButton.isVisible())
        right = timeline.chooseAnotherButton.getX() - 10;
    EXPECT_EQ (notice.getRight(), right);
    // Works out to 8 / 2 + 1 = 5 pixels from the top, and the height on the next line to 22.
    EXPECT_EQ (notice.getY(), (36 - 30 + 2) / 2 + 1);
    EXPECT_EQ (notice.getHeight(), 30 - 8);
    frametest::pumpFor (100);
    frametest::saveScreenshot ("editor-update-notice");
}

TEST_F (EditorWindow, ANewSourceIsOfferedInTheStandaloneProcessedInAPluginAndLeftInLive)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; bool standalone; void (*script) (uitest::FakeModel&); bool panel; bool processed; };
    // The standalone asks through its panel, a plug-in in Studio processes without asking, and a
    // plug-in in Live does neither.
    const Case cases[] = {
        { "standalone", true, standaloneStudio, true, false },
        { "plug-in in Studio", false, pluginStudio, false, true },
        { "plug-in in Live", false, pluginLive, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (c.standalone, c.script);
        // Opened beforehand to show that the process panel displaces it. In the two plug-in cases
        // it must stay open.
        content().exportPanel.setVisible (true);
        // Empties the log of what opening the editor caused, so that the check below sees the
        // tick's calls alone.
        fake->takeCalls();
        fake->sourceReady = true;
        editor->timerCallback();
        EXPECT_FALSE (fake->sourceReady.has_value()) << "the flag is taken in any case";
        EXPECT_EQ (content().processPanel.isVisible(), c.panel);
        EXPECT_EQ (content().exportPanel.isVisible(), ! c.panel);
        const auto calls = fake->takeCalls();
        EXPECT_EQ (called (calls, "process "), c.processed);
    }
}

// Both passes start with the room browser and the export panel open. In the standalone the process
// panel replaces them and nothing is processed yet; in the plug-in they stay and processing starts
// directly.
TEST_F (EditorWindow, ProcessAgainOffersThePanelWhereTheUserChoosesAndProcessesAtOnceElsewhere)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone);
        open (standalone, standalone ? standaloneStudio : pluginStudio);
        content().roomBrowser.open (0);
        content().exportPanel.setVisible (true);
        fake->takeCalls();
        content().timeline.onProcessAgain();
        EXPECT_EQ (content().processPanel.isVisible(), standalone);
        EXPECT_EQ (content().roomBrowser.isVisible(), ! standalone) << "the browser closes for the panel";
        EXPECT_EQ (content().exportPanel.isVisible(), ! standalone);
        EXPECT_EQ (called (fake->takeCalls(), "process "), ! standalone);
    }
}

TEST_F (EditorWindow, AChosenSongIsImportedAndAFolderOrACancelIsNot)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::TemporaryFolder folder;
    const auto song = juce::File (folder.path()).getChildFile ("song.WAV");
    // The scripted model only logs the import, so the file has to exist but needs no audio in it.
    // Its upper-case extension shows that case does not matter.
    ASSERT_TRUE (song.replaceWithText ("not read here"));
    struct Case { const char* name; juce::File chosen; bool imported; };
    const Case cases[] = {
        { "a song", song, true },
        { "a folder", juce::File (folder.path()), false },
        { "a file that is gone", juce::File (folder.path()).getChildFile ("gone.wav"), false },
        { "cancelled", juce::File(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh in each pass, so the title and patterns checked below prove that the chooser was
        // asked this time. The lambda refers to them and to the current case, and is replaced in
        // the next pass.
        juce::String title, patterns;
        SonavelEditor::setFileChooserSeamForTesting ([&] (const juce::String& t, const juce::String& p)
                                                     {
                                                         title = t;
                                                         patterns = p;
                                                         return c.chosen;
                                                     });
        open (true, standaloneStudio);
        fake->takeCalls();
        content().timeline.onChooseFile();
        // The answer comes back through the message loop. The cases that expect no import need
        // this wait as well, or they would pass before anything could happen.
        frametest::pumpFor (100);
        EXPECT_EQ (title, "Choose a song or a stem");
        EXPECT_EQ (patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.caf;*.ogg");
        const auto calls = fake->takeCalls();
        EXPECT_EQ (calls, c.imported ? std::vector<std::string> { "importFile " + song.getFullPathName().toStdString() }
                                     : std::vector<std::string> {});
    }
    SonavelEditor::setFileChooserSeamForTesting (nullptr);
}

TEST_F (EditorWindow, APluginFollowsTheModelsPartAtEachTick)
{
    SKIP_WITHOUT_DISPLAY();
    open (false, pluginStudio);
    fake->options = rev::ProcessOptions {};
    fake->options->stem = 3;
    // The model's part is taken over by the tick itself, with no key and no call to selectPart().
    editor->timerCallback();
    EXPECT_EQ (editor->getSelectedPart(), 3);
    EXPECT_EQ (content().spacePanel.getPart(), 3);
}

TEST_F (EditorWindow, UndoShowsThePartAOnePartStepChangedWhereTheUserChooses)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; void (*script) (uitest::FakeModel&); int partAfter; };
    // Both cases open a standalone processor; the flags of the scripted model make the difference.
    // The undone step changed part 1 while part 0 was shown, so the standalone moves to 1 and the
    // plug-in stays at 0.
    const Case cases[] = { { "standalone", standaloneStudio, 1 }, { "plug-in", pluginStudio, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (true, c.script);
        editor->selectPart (0);
        history().begin (fake->scene, {}, false);
        model().setPartParamAsGesture (1, rev::PartRow::decay, 150.0f);
        history().record (fake->scene);
        editor->undoRedo (false);
        EXPECT_EQ (editor->getSelectedPart(), c.partAfter);
        // Exactly one step was recorded, so a single undo empties the history.
        EXPECT_FALSE (history().canUndo());
    }
}

namespace
{
/** A processed mix of the six parts, 8 s of seeded noise each, as the engine leaves it. */
std::shared_ptr<rev::StemSource> processedMix (const std::string& folder)
{
    // 22050 * 8 = 176400 frames per file.
    constexpr int rate = 22050, frames = rate * 8;
    testsupport::ResultFolder result (folder);
    result.source (rate, frames).rest (rate, frames).meta (R"({"mode":"mix"})");
    for (const auto& stem : rev::kStemKeys)
        result.part (stem.key, rate, frames);
    juce::String error;
    // Returns null when loading fails. The failure is reported here with the loader's message, and
    // the caller asserts on the result.
    auto source = rev::StemSource::loadResults (juce::File (folder), error);
    if (source == nullptr)
        ADD_FAILURE() << error;
    return source;
}
} // namespace

TEST_F (EditorWindow, Screenshots)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    testsupport::TemporaryFolder folder;
    // Loaded once, before the loop, and used only by the case marked as processed.
    const auto result = processedMix (folder.path() + "/result");
    ASSERT_NE (result, nullptr);
    struct Case { const char* name; bool standalone; void (*script) (uitest::FakeModel&); bool processed; };
    const Case cases[] = {
        { "editor-standalone-result", true, standaloneStudio, true },
        { "editor-plugin-live", false, pluginLive, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (c.standalone, [&] (uitest::FakeModel& m)
              {
                  c.script (m);
                  m.trackLabel = "Vocals";
                  if (c.processed)
                  {
                      m.status.source = result;
                      m.status.state = rev::ui::Model::processed;
                      m.status.sourceName = "Song";
                  }
              });
        editor->selectPart (1);
        // Lets the window finish laying out and painting before the picture is taken.
        frametest::pumpFor (500);
        frametest::saveScreenshot (c.name);
    }
}

// Does without the fixture because the editor has to exist before the pack does. The library is
// one object per process, so the test can run only if nothing has opened a pack yet, and is
// skipped otherwise.
TEST (EditorFactoryPack, APackThatAppearsOpensWithinFiveTicks)
{
    SKIP_WITHOUT_DISPLAY();
    // Static, so that the lambda can read it without capturing anything.
    static std::atomic<std::uint32_t> milliseconds { 1000000 };
    rev::IrLibrary::setMillisecondCounterForTesting ([] { return milliseconds.load(); });
    auto& library = rev::IrLibrary::instance();
    if (library.pack() != nullptr)
        GTEST_SKIP() << "this test process opened a pack before";
    auto processor = processortest::makeProcessor (true);
    auto editor = std::make_unique<SonavelEditor> (*processor);

    std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
    roompack::makePack (roompack::demoRecipe(), { 16000, 0, packRooms, 2 }, rev::IrLibrary::packPath().string());
    milliseconds += 3000; // past the library's own wait between attempts
    for (int tick = 1; tick <= 5; ++tick)
    {
        // The library is tried on the fifth tick and not before: ticks 1 to 4 must leave it
        // without a pack, although the file is already there.
        SCOPED_TRACE (tick);
        editor->timerCallback();
        EXPECT_EQ (library.pack() != nullptr, tick == 5);
    }
    // The editor goes before the processor it refers to and before the library gets its real clock
    // back.
    editor = nullptr;
    rev::IrLibrary::setMillisecondCounterForTesting (nullptr);
}

// There is no expectation at the end: the test passes if the message loop can run on after the
// editor has gone with its panels, an open undo step and a file choice pending.
TEST_F (EditorWindow, AnEditorClosedWithEverythingOpenCallsNothingAfterwards)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    // Answers with a file that certainly exists, so the choice is not dropped as a cancel or a
    // missing file.
    SonavelEditor::setFileChooserSeamForTesting ([] (const juce::String&, const juce::String&)
                                                 { return juce::File::getSpecialLocation (juce::File::currentExecutableFile); });
    open (true, standaloneStudio);
    history().begin (fake->scene, {}, false);
    content().roomBrowser.open (2);
    content().exportPanel.open();
    content().processPanel.open (rev::ui::ProcessPanel::reasonNewSource);
    editor->showSettings();
    content().timeline.onChooseFile(); // its answer is still queued when the editor goes
    frametest::pumpFor (250);
    // A second choice right before close(), with no pumping in between, so that its answer meets a
    // deleted editor.
    content().timeline.onChooseFile();
    close();
    // Whatever was queued before the editor went is delivered here.
    frametest::pumpFor (400);
    SonavelEditor::setFileChooserSeamForTesting (nullptr);
}

TEST_F (EditorWindow, AfterTheFileChooserClosesTheEditorHasTheKeysAgain)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    SonavelEditor::setFileChooserSeamForTesting (nullptr);
    open (true, standaloneStudio);
    // Looks the dialog up by its title on each call, as a stored pointer would dangle once the
    // dialog closes.
    const auto chooser = [] { return frametest::topLevelNamed ("Choose a song or a stem"); };
    // The editor is opened once for both passes, so the transport carries over: the first Space
    // starts it and the second stops it.
    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing ? "Space plays" : "Space stops");
        content().timeline.onChooseFile();
        ASSERT_TRUE (frametest::pumpUntil ([&] { return chooser() != nullptr && chooser()->isShowing(); }));
        frametest::pumpFor (200);
        input.key (XK_Escape);
        ASSERT_TRUE (frametest::pumpUntil ([&] { return chooser() == nullptr; })) << "Escape cancels the dialog";
        // Sent without focusEditor(), since getting the focus back unaided is what is being
        // tested.
        input.key (XK_space);
        EXPECT_EQ (fake->playing, playing);
        EXPECT_TRUE (host.keysLeft.isEmpty());
    }
}

TEST_F (EditorWindow, SpacePlaysWhileTheRoomBrowserIsOpenUnlessItsSearchFieldHoldsText)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    ASSERT_TRUE (input.connected());
    open (true, standaloneStudio);
    auto& browser = content().roomBrowser;
    auto& search = browser.getSearchField();
    input.key (XK_f);
    ASSERT_TRUE (browser.isVisible());
    // false asks about the field itself, not its children: opening the browser puts the keys
    // straight into the search.
    ASSERT_TRUE (search.hasKeyboardFocus (false));

    struct Step { const char* name; frametest::XTestInput::KeySymbol key; bool playing; const char* text; };
    // Each step builds on the one before. Space toggles the transport while the field is empty;
    // once it holds "h", the same key is text and gives "h " with the transport untouched.
    const Step typed[] = {
        { "Space in the empty field plays", XK_space, true, "" },
        { "and stops", XK_space, false, "" },
        { "a letter is typed", XK_h, false, "h" },
        { "Space after it is typed too", XK_space, false, "h " },
    };
    for (const auto& step : typed)
    {
        SCOPED_TRACE (step.name);
        input.key (step.key);
        EXPECT_EQ (fake->playing, step.playing);
        EXPECT_EQ (search.getText(), step.text);
        EXPECT_TRUE (browser.isVisible());
    }

    // With the keys on the list instead of the field, Space plays whatever the field holds.
    browser.getList().grabKeyboardFocus();
    ASSERT_TRUE (frametest::pumpUntil ([&] { return browser.getList().hasKeyboardFocus (true); }));
    // The field still holds "h ", so the difference is made by where the focus is, not by the
    // text.
    input.key (XK_space);
    EXPECT_TRUE (fake->playing);
    EXPECT_EQ (search.getText(), "h ");
    EXPECT_TRUE (host.keysLeft.isEmpty());
    input.key (XK_Escape);
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (EditorWindow, EscapeClosesTheEqPresetsPopup)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (input.connected());
    // This setting is stored outside the editor, so it is written before opening and put back at
    // the end for the tests that follow.
    rev::ui::writeEqAdvanced (1, true);
    open (true, standaloneStudio);
    auto& panel = content().spacePanel;
    panel.showSection (rev::ui::SpacePanel::partEqSection);
    auto& pill = panel.partEqList.getPresetsPill();
    ASSERT_TRUE (frametest::pumpUntil ([&] { return pill.isShowing(); }));
    // Counts any modal component as the popup, so no other one may be open while this test runs.
    const auto popup = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };

    struct Case { const char* name; void (*before) (frametest::XTestInput&); };
    const Case cases[] = {
        { "at once", [] (frametest::XTestInput&) {} },
        { "after a name is typed", [] (frametest::XTestInput& x) { x.key (XK_m); x.key (XK_y); } },
        { "after Down applied a preset", [] (frametest::XTestInput& x) { x.key (XK_Down); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        input.click (pill.localPointToGlobal (pill.getLocalBounds().getCentre()));
        ASSERT_TRUE (frametest::pumpUntil (popup)) << "the pill opens the popup";
        c.before (input);
        // Typing a name or applying a preset with Down must leave the popup open. Otherwise the
        // Escape that follows would prove nothing.
        ASSERT_TRUE (popup());
        input.key (XK_Escape);
        EXPECT_TRUE (frametest::pumpUntil ([&] { return ! popup(); }));
        EXPECT_TRUE (editor->hasKeyboardFocus (true)) << "the editor has the keys again";
    }
    rev::ui::writeEqAdvanced (1, false);
}
