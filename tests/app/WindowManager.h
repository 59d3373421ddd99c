#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace testsupport
{
class BackgroundProgram;
}

namespace frametest
{

/** A window manager (openbox) on the test program's private X display while the object lives, for
    tests that must see the windows as a desktop shows them: framed, with close buttons, focus
    handed over by the manager. When openbox is not installed or does not start, `running` is false
    and `whyNot` says why. Stopped (and waited for) in the destructor; windows it framed go back to
    the bare display. */
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

    bool running() const { return manager != nullptr; }
    const std::string& whyNot() const { return failure; }

    /** Where a person clicks to close `window` by its frame: the centre of the close button at the
        right end of the title bar the manager drew around it, in screen pixels; (-1, -1) when the
        window has no frame. */
    static juce::Point<int> closeButtonOf (const juce::Component& window);

private:
    std::unique_ptr<testsupport::BackgroundProgram> manager;
    std::string failure;
};

} // namespace frametest
