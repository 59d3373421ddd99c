#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rev::ui
{

/** The file chooser every dialog of the editor opens, for `title`, starting at `start` (none: the
    framework's choice), with `patterns` as juce::FileChooser takes them.

    The standalone application, a process of its own, uses the desktop's dialog (zenity or kdialog)
    where one is installed. A plug-in never does: that dialog makes the start folder the working
    directory of the process and sets WINDOWID in its environment, and both belong to the host.
    There, and where the desktop has none, it is the framework's own dialog, its places ("/", the
    home folder, the desktop) taken from the guarded reader instead of the framework's unguarded
    read of user-dirs.dirs. The framework's browser still reads HOME's .config/user-dirs.dirs once as
    it is built, so the dialog opens only where the guarded reader finds that file absent or a plain
    file within its budget; elsewhere (a FIFO, a device, a file past the budget) a message names the
    file and the chooser gives no file. A file or folder whose name held bytes that are not UTF-8
    shows them as U+FFFD and can't be opened by that name: choosing one gives a message that says so,
    and no file. Message thread. */
class FileChooser
{
public:
    FileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns);
    ~FileChooser();

    /** Shows the dialog without waiting; `chosen` is called on the message thread when it closes,
        unless this chooser is gone by then. `flags` as juce::FileBrowserComponent takes them. */
    void launchAsync (int flags, std::function<void (const FileChooser&)> chosen);

    /** The file chosen; none when the dialog was cancelled or could not open. */
    juce::File getResult() const { return result; }

private:
    class Browser;
    class OwnDialog;

    /** Shows `message` in an alert with this chooser's title; the chooser then gives no file. */
    void refuse (const juce::String& message);
    void finished (const juce::File& chosenFile);

    const juce::String title, patterns;
    const juce::File start;
    std::unique_ptr<juce::FileChooser> desktopDialog;
    std::unique_ptr<OwnDialog> ownDialog;
    std::function<void (const FileChooser&)> callback;
    juce::File result;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace rev::ui
