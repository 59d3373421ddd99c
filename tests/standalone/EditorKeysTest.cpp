// Sonavel's editor in the real standalone window on the private X display, driven by the X server's
// test extension: after the frame's own dialog has taken the keys and closed, they reach the editor
// again, the very first one included, with and without a window manager.

#include "processor/SonavelProcessor.h"
#include "standalone/StandaloneFilterWindow.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/app/WindowManager.h"
#include "tests/app/XTestInput.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "ui/SonavelEditor.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>

namespace
{
juce::Component* audioSettingsDialog() { return frametest::topLevelNamed ("Audio/MIDI Settings"); }

enum class Dialog { audioSettings, songChooser };
enum class Closing { escape, frameCloseButton, cancelButton };

const char* titleOf (Dialog d) { return d == Dialog::audioSettings ? "Audio/MIDI Settings" : "Choose a song or a stem"; }
juce::Component* dialogNamed (Dialog d) { return frametest::topLevelNamed (titleOf (d)); }

/** Imports a ten-second song into the window's processor, so that Space has something to play, and
    closes the process panel it opens (Escape there would cancel the song again). */
bool giveASong (rev::StandaloneFilterWindow& window, const juce::File& folder)
{
    const auto song = folder.getChildFile ("song.wav");
    testsupport::writeWav (song.getFullPathName().toStdString(), { std::vector<float> (441000, 0.1f), std::vector<float> (441000, -0.1f) }, 44100);
    auto* processor = dynamic_cast<SonavelProcessor*> (window.getPluginHolder().getProcessor());
    if (processor == nullptr)
        return false;
    processor->session.importFile (song);
    if (! frametest::pumpUntil ([&] { return processor->session.source.current() != nullptr; }, 30000))
        return false;
    auto& panel = dynamic_cast<SonavelEditor&> (*window.getEditor()).getContent().processPanel;
    frametest::pumpUntil ([&] { return panel.isVisible(); }, 2000);
    panel.setVisible (false);
    return true;
}

/** The standalone window around a Sonavel editor. */
struct KeyRig
{
    KeyRig() : settings (juce::File (temp.path()).getChildFile ("Standalone.settings"), {})
    {
        SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
        window = std::make_unique<rev::StandaloneFilterWindow> (
            std::make_unique<rev::StandalonePluginHolder> (&settings, [] { return std::make_unique<SonavelProcessor>(); }), [] {});
        editor = dynamic_cast<SonavelEditor*> (window->getEditor());
    }

    /** Opens `d` as a person does: "Options", then its menu's first item; or the timeline's
        "Choose a file". A click a window manager spends on focusing the window is made again. */
    bool openDialog (frametest::XTestInput& input, Dialog d)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (d == Dialog::songChooser ? chooseFile (input) : openAudioSettings (input))
                return true;
        return false;
    }

    bool chooseFile (frametest::XTestInput& input)
    {
        auto& timeline = editor->getContent().timeline;
        auto& choose = timeline.chooseFileButton.isVisible() ? timeline.chooseFileButton : timeline.chooseAnotherButton;
        input.click (choose.localPointToGlobal (choose.getLocalBounds().getCentre()));
        return frametest::pumpUntil ([] { return dialogNamed (Dialog::songChooser) != nullptr; }, 1000);
    }

    bool openAudioSettings (frametest::XTestInput& input)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        auto& options = window->getOptionsButton();
        input.click (options.localPointToGlobal (options.getLocalBounds().getCentre()));
        juce::Component* menu = nullptr;
        if (! frametest::pumpUntil ([&] { menu = frametest::topLevelNamed ("menu"); return menu != nullptr && menu->isShowing() && menu->getNumChildComponents() > 0; }, 1000))
            return false;
        // The menu follows the pointer on its own timer: point at the item, then take it with Return.
        auto* first = menu->getChildComponent (0);
        input.moveTo (first->localPointToGlobal (first->getLocalBounds().getCentre()));
        frametest::pumpFor (100);
        input.key (XK_Return);
        return frametest::pumpUntil ([] { return dialogNamed (Dialog::audioSettings) != nullptr; }, 1000);
    }

    testsupport::TemporaryFolder temp;
    rev::FrameSettingsFile settings;
    std::unique_ptr<rev::StandaloneFilterWindow> window;
    SonavelEditor* editor = nullptr;
};

juce::Component* showingButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text && b->isShowing())
            return b;
        if (auto* found = showingButton (*child, text))
            return found;
    }
    return nullptr;
}

/** Closes the showing dialog `d` as a person would, returning as soon as the X server has the input. */
bool closeAtOnce (frametest::XTestInput& input, Dialog d, Closing closing)
{
    auto* dialog = dialogNamed (d);
    if (dialog == nullptr)
        return false;
    switch (closing)
    {
        case Closing::escape: input.keyAtOnce (XK_Escape); return true;
        case Closing::frameCloseButton:
        {
            // The manager frames and places the dialog a moment after it shows: the button is where
            // it stays.
            juce::Point<int> at { -1, -1 };
            if (! frametest::pumpUntil ([&]
                                        {
                                            const auto before = at;
                                            frametest::pumpFor (100);
                                            at = frametest::WindowManager::closeButtonOf (*dialog);
                                            return at.x >= 0 && at == before;
                                        }))
                return false;
            input.clickAtOnce (at);
            return true;
        }
        case Closing::cancelButton:
        {
            auto* cancel = showingButton (*dialog, "Cancel");
            if (cancel == nullptr)
                return false;
            input.clickAtOnce (cancel->localPointToGlobal (cancel->getLocalBounds().getCentre()));
            return true;
        }
    }
    return false;
}

/** Closes `d` and runs the message loop until it has gone; a press a window manager spent on
    raising the dialog is made again, as a person would. */
bool closeAndWait (frametest::XTestInput& input, Dialog d, Closing closing)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (closeAtOnce (input, d, closing) && frametest::pumpUntil ([d] { return dialogNamed (d) == nullptr; }, 1000))
            return true;
    return dialogNamed (d) == nullptr;
}

const char* nameOf (Closing c) { return c == Closing::escape ? "Escape" : c == Closing::frameCloseButton ? "its close button" : "Cancel"; }
} // namespace

TEST (StandaloneEditorKeys, AfterTheAudioSettingsDialogClosesTheEditorHasTheKeys)
{
    SKIP_WITHOUT_DISPLAY();
    frametest::XTestInput input;
    ASSERT_TRUE (input.connected());
    testsupport::TemporaryFolder temp;
    rev::FrameSettingsFile settings (juce::File (temp.path()).getChildFile ("Standalone.settings"), {});
    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    auto holder = std::make_unique<rev::StandalonePluginHolder> (&settings, [] { return std::make_unique<SonavelProcessor>(); });
    rev::StandaloneFilterWindow window (std::move (holder), [] {});
    auto* editor = dynamic_cast<SonavelEditor*> (window.getEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
    window.toFront (true);
    editor->grabKeyboardFocus();
    ASSERT_TRUE (frametest::pumpUntil ([&] { return editor->hasKeyboardFocus (true); }));
    ASSERT_TRUE (giveASong (window, juce::File (temp.path())));
    auto& model = editor->getModel();
    auto& browser = editor->getContent().roomBrowser;

    size_t moves = 0;
    struct Round { const char* name; frametest::XTestInput::KeySymbol key; };
    for (const Round round : { Round { "Space plays", XK_space }, Round { "Space stops", XK_space }, Round { "F opens the rooms", XK_f } })
    {
        SCOPED_TRACE (round.name);
        window.handleMenuResult (rev::StandaloneFilterWindow::audioSettings);
        ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() != nullptr && audioSettingsDialog()->isShowing(); }));
        frametest::pumpFor (200);
        input.key (XK_Escape);
        ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() == nullptr; })) << "Escape closes the dialog";
        input.moveTo (editor->localPointToGlobal (juce::Point<int> (100 + 50 * (int) moves++, 20)));

        const bool wasPlaying = model.isPlaying();
        input.key (round.key);
        if (round.key == XK_space)
            EXPECT_NE (model.isPlaying(), wasPlaying);
        else
            EXPECT_TRUE (browser.isVisible());
    }
    input.key (XK_Escape);
    EXPECT_FALSE (browser.isVisible()) << "Escape closes the room browser";

    // The room's name opens the browser by a click, wherever the keys are.
    window.handleMenuResult (rev::StandaloneFilterWindow::audioSettings);
    ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() != nullptr && audioSettingsDialog()->isShowing(); }));
    frametest::pumpFor (200);
    input.key (XK_Escape);
    ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() == nullptr; }));
    auto& panel = editor->getContent().spacePanel;
    input.click (panel.localPointToGlobal (panel.getNameBox().getCentre()));
    EXPECT_TRUE (browser.isVisible());
    frametest::saveScreenshot ("standalone-editor-keys");
    browser.close (false);
}

namespace
{
struct Way
{
    Dialog dialog;
    Closing closing;
};

/** Waits until `dialog` has the keys; under a window manager, which does not give a new dialog
    the keys by itself, a person clicks into it first (again if the manager took the click). */
bool giveTheKeysTo (frametest::XTestInput& input, juce::Component& dialog, bool managed)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (managed)
            input.click (dialog.localPointToGlobal (juce::Point<int> (8, dialog.getHeight() - 8)));
        if (frametest::pumpUntil ([&] { return dialog.hasKeyboardFocus (true); }, 1000))
            return true;
    }
    return false;
}

/** Opens and closes each dialog the listed ways, `rounds` times each, pressing Space as soon as the
    dialog has gone, and fails with the count of first presses the editor did not get (Space starts
    or stops the player). */
void expectEveryFirstKeyReachesTheEditor (std::initializer_list<Way> ways, bool managed, int rounds)
{
    ASSERT_TRUE (frametest::useFrameworkFileChoosers());
    frametest::XTestInput input;
    ASSERT_TRUE (input.connected());
    KeyRig rig;
    ASSERT_NE (rig.editor, nullptr);
    ASSERT_TRUE (giveASong (*rig.window, juce::File (rig.temp.path())));
    ASSERT_TRUE (frametest::pumpUntil ([&] { return rig.window->isShowing() && rig.window->getPeer() != nullptr; }));
    rig.window->toFront (true);
    auto& model = rig.editor->getModel();
    for (const auto& way : ways)
    {
        const std::string what = std::string (titleOf (way.dialog)) + " closed with " + nameOf (way.closing);
        int lost = 0;
        for (int round = 0; round < rounds; ++round)
        {
            ASSERT_TRUE (rig.openDialog (input, way.dialog)) << what;
            auto* dialog = dialogNamed (way.dialog);
            ASSERT_TRUE (frametest::pumpUntil ([&] { return dialog->isShowing(); })) << what;
            if (way.closing == Closing::escape)
            {
                ASSERT_TRUE (giveTheKeysTo (input, *dialog, managed)) << what << ": the dialog has the keys";
            }
            ASSERT_TRUE (closeAndWait (input, way.dialog, way.closing)) << what << ": the dialog goes";
            // A key pressed before the display's focus is back goes to no window of the program.
            ASSERT_TRUE (frametest::pumpUntil ([&] { return rig.window->getPeer()->isFocused(); })) << what << ": the window is focused";

            const bool wasPlaying = model.isPlaying();
            input.keyAtOnce (XK_space);
            if (! frametest::pumpUntil ([&] { return model.isPlaying() != wasPlaying; }, 2000))
                ++lost;
        }
        EXPECT_EQ (lost, 0) << what << ": " << lost << " of " << rounds << " first keys lost";
    }
}
} // namespace

TEST (StandaloneEditorKeys, TheFirstKeyAfterADialogClosesReachesTheEditorWithoutAWindowManager)
{
    SKIP_WITHOUT_DISPLAY();
    expectEveryFirstKeyReachesTheEditor ({ { Dialog::audioSettings, Closing::escape },
                                           { Dialog::songChooser, Closing::escape },
                                           { Dialog::songChooser, Closing::cancelButton } },
                                         false, 20);
}

TEST (StandaloneEditorKeys, TheFirstKeyAfterADialogClosesReachesTheEditorUnderAWindowManager)
{
    SKIP_WITHOUT_DISPLAY();
    frametest::WindowManager manager;
    if (! manager.running())
        GTEST_SKIP() << manager.whyNot();
    expectEveryFirstKeyReachesTheEditor ({ { Dialog::audioSettings, Closing::escape },
                                           { Dialog::audioSettings, Closing::frameCloseButton },
                                           { Dialog::songChooser, Closing::escape },
                                           { Dialog::songChooser, Closing::cancelButton } },
                                         true, 10);
}
