/*
 * Turns the standalone flag into juce::FileChooser's native-dialog switch; the caller must keep
 * the chooser alive while its dialog is open.
 */
#include "ui/MakeFileChooser.h"

#include "app/RunningStandalone.h"

namespace rev::ui
{

std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns)
{
    const bool desktopDialog = runningStandalone.load();
    return std::make_unique<juce::FileChooser> (title, start, patterns, desktopDialog);
}

} // namespace rev::ui
