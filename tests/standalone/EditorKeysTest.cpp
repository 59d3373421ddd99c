// Sonavel's editor in the real standalone window on the private X display, driven by the X server's
// test extension: after the frame's own dialog has taken the keys and closed, they reach the editor
// again.

#include "processor/SonavelProcessor.h"
#include "standalone/StandaloneFilterWindow.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/app/XTestInput.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/SonavelEditor.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace
{
juce::Component* audioSettingsDialog() { return frametest::topLevelNamed ("Audio/MIDI Settings"); }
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
