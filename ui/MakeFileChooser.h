#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rev::ui
{

/** The file chooser every dialog of the editor opens, for `title`, starting at `start` (none: the
    framework's choice), with `patterns` as juce::FileChooser takes them.

    In a plug-in it is the framework's own dialog: the desktop's (zenity or kdialog, where installed)
    makes the start folder the working directory of the process and sets WINDOWID in its
    environment, and both belong to the host. The standalone application, a process of its own, uses
    the desktop's. Message thread. */
std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns);

} // namespace rev::ui
