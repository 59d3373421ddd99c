#include "ui/FileChooser.h"

#include "app/OutsideText.h"
#include "app/RunningStandalone.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

namespace rev::ui
{
namespace
{
    juce::String text (const std::filesystem::path& path) { return OutsideText::fromPath (path); }

    /** Whether `chosen` names nothing because its name held bytes that are not UTF-8: the dialog
        showed them as U+FFFD, and a path with those in place of the bytes leads nowhere. */
    bool lostItsName (const juce::File& chosen)
    {
        return chosen != juce::File() && OutsideText::lostBytes (chosen.getFullPathName()) && ! chosen.exists();
    }

    /** The user-dirs.dirs the framework's browser reads by itself as it is built. */
    std::filesystem::path frameworkUserDirs() { return platform::homeFolder() / ".config" / platform::ownpaths::userDirs.where; }

    /** Whether that file is absent or a plain file within the guarded reader's budget: one the
        framework reads without waiting for ever or without end. */
    bool frameworkMayReadUserDirs()
    {
        using Outcome = platform::OwnFile::Outcome;
        const auto outcome = platform::OwnFile::read (frameworkUserDirs(), platform::ownpaths::userDirs.rule).outcome;
        return outcome == Outcome::read || outcome == Outcome::absent;
    }
} // namespace

/** The framework's browser with its list of places from the guarded reader: the names and order of
    the framework's own list on Linux. */
class FileChooser::Browser : public juce::FileBrowserComponent
{
public:
    using juce::FileBrowserComponent::FileBrowserComponent;

    void getRoots (juce::StringArray& names, juce::StringArray& paths) override
    {
        names.add ("/");
        paths.add ("/");
        names.add (TRANS ("Home folder"));
        paths.add (text (platform::homeFolder()));
        names.add (TRANS ("Desktop"));
        paths.add (text (platform::desktopFolder()));
    }
};

/** The framework's own chooser dialog, built as juce::FileChooser builds its non-native one. */
class FileChooser::OwnDialog
{
public:
    OwnDialog (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags)
        : filter ((flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? patterns : juce::String(),
                  (flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
          browser (flags, start, &filter, nullptr),
          box (title, {}, browser, (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
               browser.findColour (juce::AlertWindow::backgroundColourId))
    {
    }

    ~OwnDialog() { box.exitModalState (0); }

    juce::File chosen (int returnValue) const { return returnValue != 0 ? browser.getSelectedFile (0) : juce::File(); }

    juce::WildcardFileFilter filter;
    Browser browser;
    juce::FileChooserDialogBox box;
};

FileChooser::FileChooser (const juce::String& title_, const juce::File& start_, const juce::String& patterns_)
    : title (title_), patterns (patterns_.containsNonWhitespaceChars() ? patterns_ : "*"), start (start_)
{
}

FileChooser::~FileChooser() = default;

void FileChooser::launchAsync (int flags, std::function<void (const FileChooser&)> chosen)
{
    callback = std::move (chosen);
    if (runningStandalone.load() && juce::FileChooser::isPlatformDialogAvailable())
    {
        desktopDialog = std::make_unique<juce::FileChooser> (title, start, patterns, true);
        desktopDialog->launchAsync (flags, [this] (const juce::FileChooser& dialog) { finished (dialog.getResult()); });
        return;
    }
    if (! frameworkMayReadUserDirs())
    {
        refuse (TRANS ("The file dialog cannot open: %1 is not a plain file it can read.").replace ("%1", text (frameworkUserDirs())));
        return;
    }
    // A callback that comes after this chooser has gone finds nothing to call.
    const std::weak_ptr<bool> stillHere = alive;
    ownDialog = std::make_unique<OwnDialog> (title, start, patterns, flags);
    ownDialog->box.centreWithDefaultSize (nullptr);
    ownDialog->box.enterModalState (true, juce::ModalCallbackFunction::create ([this, stillHere] (int returnValue) {
                                        if (stillHere.expired() || ownDialog == nullptr)
                                            return;
                                        // Gone from the screen once it closes, as the framework's own chooser is.
                                        const auto chosenFile = ownDialog->chosen (returnValue);
                                        ownDialog.reset();
                                        finished (chosenFile);
                                    }),
                                    false);
}

void FileChooser::refuse (const juce::String& message)
{
    // A callback that comes after this chooser has gone finds nothing to call.
    const std::weak_ptr<bool> stillHere = alive;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (TRANS ("OK")),
                                  [this, stillHere] (int) {
                                      if (! stillHere.expired())
                                          finished ({});
                                  });
}

void FileChooser::finished (const juce::File& chosenFile)
{
    if (lostItsName (chosenFile))
    {
        refuse (TRANS ("%1 can't be opened: its name is not UTF-8 text. Rename it and choose it again.").replace ("%1", chosenFile.getFullPathName()));
        return;
    }
    result = chosenFile;
    const auto call = std::move (callback);
    if (call)
        call (*this);
}

} // namespace rev::ui
