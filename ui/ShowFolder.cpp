/*
 * Opens a folder through the desktop's opener and reports a late failure to the view that asked,
 * if it still exists.
 */
#include "ui/ShowFolder.h"

#include "app/DesktopOpen.h"
#include "telemetry/ErrorCode.h"

namespace rev::ui
{

namespace
{
constexpr int folderNotOpenedCode = 207;
} // namespace

juce::String folderNotOpenedMessage()
{
    return withErrorCode ("Couldn't open the folder.", folderNotOpenedCode);
}

bool showFolderInFileManager (juce::Component& owner, const juce::String& folder, std::function<void()> failedLater)
{
    return openWithDesktop (folder, [view = juce::Component::SafePointer<juce::Component> (&owner), failed = std::move (failedLater)] {
        // SafePointer is not thread-safe, so it is tested only once on the message thread.
        juce::MessageManager::callAsync ([view, failed] {
            if (view != nullptr && failed)
                failed();
        });
    });
}

} // namespace rev::ui
