#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rev::ui
{

/** "Couldn't open the folder." with its error code: what a view says when a button that shows a
    folder in the file manager did nothing. */
juce::String folderNotOpenedMessage();

/** The file-manager opening that the views' "Show" buttons use by default: rev::openWithDesktop on
    `folder`. False when no opener is found or it cannot start; when it started and then ends in
    failure, `failedLater` runs on the message thread, unless `owner` has gone by then. Message
    thread. */
bool showFolderInFileManager (juce::Component& owner, const juce::String& folder, std::function<void()> failedLater);

} // namespace rev::ui
