// The editor in a real window on the private X display, driven by the X server's test extension:
// keys and clicks reach it through the framework's own event dispatch, and a key the editor does not
// take reaches the component around it.

#include "rooms/IrLibrary.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress // Xlib's event type, not the framework's class

#include <filesystem>
#include <initializer_list>

namespace
{
const std::vector<std::string> packRooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall" };

/** The factory rooms, made once per test process before the library first looks for them. */
bool makeRoomPack()
{
    static const bool made = []
    {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, packRooms, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    return made;
}

/** Our own connection to the test display: keys with modifiers, and clicks of the first button. */
class XInput
{
public:
    XInput() : display (XOpenDisplay (frametest::display().display().c_str())) {}
    ~XInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    bool connected() const { return display != nullptr; }

    void key (KeySym symbol, std::initializer_list<KeySym> modifiers = {})
    {
        for (auto m : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), True, 0);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), True, 0);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), False, 0);
        for (auto m : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), False, 0);
        settle();
    }

    void click (juce::Point<int> at)
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
        settle();
        XTestFakeButtonEvent (display, 1, True, 0);
        XTestFakeButtonEvent (display, 1, False, 0);
        settle();
    }

private:
    void settle()
    {
        XSync (display, False);
        frametest::pumpFor (80);
    }
    Display* display;
};

/** The window around the editor: it takes the keys the editor leaves, as a host's window would. */
struct HostWindow : juce::Component
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        keysLeft.add (key.getKeyCode());
        return true;
    }
    juce::Array<int> keysLeft;
};

struct EditorWindow : ::testing::Test
{
    ~EditorWindow() override
    {
        if (editor != nullptr)
            host.removeChildComponent (editor.get());
        host.removeFromDesktop();
        editor = nullptr;
    }

    /** A standalone (or plug-in) processor's editor at its design size in a window on the display,
        with the keyboard focus. */
    void open (bool standalone)
    {
        processor = processortest::makeProcessor (standalone);
        SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
        editor.reset (dynamic_cast<SonavelEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        history().setClock ([this] { return now; });
        host.setBounds (20, 20, editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible (*editor);
        host.addToDesktop (0);
        host.setVisible (true);
        ASSERT_TRUE (frametest::pumpUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }));
        focusEditor();
    }

    void focusEditor()
    {
        host.toFront (true);
        editor->grabKeyboardFocus();
        ASSERT_TRUE (frametest::pumpUntil ([&] { return editor->hasKeyboardFocus (true) && host.getPeer()->isFocused(); }));
    }

    rev::UndoHistory& history() { return *editor->getModel().getUndoHistory(); }
    SonavelEditor::Content& content() { return editor->getContent(); }
    rev::ui::Model& model() { return editor->getModel(); }

    double now = 1000.0;
    XInput input;
    HostWindow host;
    std::unique_ptr<SonavelProcessor> processor;
    std::unique_ptr<SonavelEditor> editor;
};
} // namespace

TEST_F (EditorWindow, FOpensTheBrowserEscapeRestoresAndAClickKeepsARoomAsOneStep)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeRoomPack());
    ASSERT_TRUE (input.connected());
    open (true);
    editor->selectPart (2);
    model().setPartRoom (2, "Halls/Concert Hall");
    const float decayBefore = processortest::partValue (*processor, 2, rev::PartRow::decay);
    auto& browser = content().roomBrowser;

    input.key (XK_f);
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getPart(), 2);
    EXPECT_EQ (browser.getRows().size(), packRooms.size());
    EXPECT_TRUE (history().isStepOpen()) << "the visit is one open step";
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

    const auto entriesBefore = history().getEntries().size();
    input.key (XK_f, { XK_Shift_L });
    ASSERT_TRUE (browser.isVisible()) << "F as well as f";
    const auto plate = std::find_if (browser.getRows().begin(), browser.getRows().end(),
                                     [] (const rev::IrInfo* info) { return info->id == "Plates/Vocal Plate"; });
    ASSERT_NE (plate, browser.getRows().end());
    const int row = (int) (plate - browser.getRows().begin());
    auto& list = browser.getList();
    list.scrollToEnsureRowIsOnscreen (row);
    input.click (list.localPointToGlobal (list.getRowPosition (row, true).getCentre()));
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (processor->scene.roomId (2), "Plates/Vocal Plate");
    ASSERT_EQ (history().getEntries().size(), entriesBefore + 1);
    EXPECT_EQ (history().getEntries().back().name, "room change");
    EXPECT_EQ (rev::IrLibrary::instance().recentIrs()[0], "Plates/Vocal Plate");

    input.key (XK_z, { XK_Control_L });
    EXPECT_EQ (processor->scene.roomId (2), "Halls/Concert Hall") << "one undo takes the whole visit back";
}
