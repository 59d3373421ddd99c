/*
 * Starts openbox as a child program on the test display and works out where to click to close a
 * window it has framed. The constructor ends either with a manager that has announced itself on
 * the root window, or with `manager` null and the reason in `failure`. The constructor and
 * closeButtonOf() each open an X connection of their own and close it on the way out.
 * closeButtonOf() reads no object state: it goes by the window tree alone.
 */
#include "tests/app/WindowManager.h"

#include "platform/ProgramSearch.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/BackgroundProgram.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <vector>

namespace frametest
{
namespace
{
    /** The root window names a window manager's check window (the EWMH sign that one runs). */
    bool managerAnnounced (Display* x)
    {
        const Atom check = XInternAtom (x, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A property that does not exist also gives Success, with type None and no items, so the
        // type and the count decide.
        const bool found = XGetWindowProperty (x, DefaultRootWindow (x), check, 0, 1, False, XA_WINDOW, &type, &format,
                                               &count, &after, &data)
                               == Success
                           && type == XA_WINDOW && count == 1;
        // Xlib may hand back a buffer even when the type or count is not the wanted one, so it is
        // freed whatever `found` says.
        if (data != nullptr)
            XFree (data);
        return found;
    }
} // namespace

WindowManager::WindowManager()
{
    const auto openbox = rev::platform::findOnPath ("openbox").string();
    if (openbox.empty())
    {
        failure = "openbox is not installed (Debian package openbox)";
        return;
    }
    Display* x = XOpenDisplay (display().display().c_str());
    if (x == nullptr)
    {
        failure = "no X display for a window manager";
        return;
    }
    // The test process points the XDG folders at its own temporary home; openbox finds its default
    // configuration and theme only in the system's.
    manager = std::make_unique<testsupport::BackgroundProgram> (
        openbox, std::vector<std::string> { "--sm-disable" },
        std::vector<std::string> { "XDG_CONFIG_DIRS=/etc/xdg", "XDG_DATA_DIRS=/usr/local/share:/usr/share" }, "/dev/null");
    if (! manager->started())
    {
        XCloseDisplay (x);
        manager.reset();
        failure = "openbox did not start";
        return;
    }
    // Having started is not enough: windows shown before the manager owns the display might not be
    // framed yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! managerAnnounced (x) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // Asked once more because the loop also ends at the deadline, and the manager may have
    // announced itself during the last sleep.
    const bool announced = managerAnnounced (x);
    XCloseDisplay (x);
    if (! announced)
    {
        failure = "openbox did not take the display";
        manager.reset();
    }
}

// Defined here because the header only declares BackgroundProgram, and unique_ptr needs the whole
// type to delete it.
WindowManager::~WindowManager() = default;

juce::Point<int> WindowManager::closeButtonOf (const juce::Component& window)
{
    auto* peer = window.getPeer();
    Display* x = XOpenDisplay (display().display().c_str());
    if (peer == nullptr || x == nullptr)
    {
        if (x != nullptr)
            XCloseDisplay (x);
        return { -1, -1 };
    }
    // The frame is the client's parent below the root; the title bar is the frame's top extent.
    const auto client = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    Window root = None, parent = None, * children = nullptr;
    unsigned int count = 0;
    Window frame = client;
    // Climbs until the parent is the root, so `frame` ends as the outermost window below it.
    // Without a frame the first parent is the root and `frame` stays equal to `client`.
    for (Window w = client; XQueryTree (x, w, &root, &parent, &children, &count) != 0; w = parent)
    {
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == None)
            break;
        frame = parent;
    }
    juce::Point<int> at { -1, -1 };
    XWindowAttributes attributes;
    int left = 0, top = 0;
    Window ignored = None;
    if (frame != client && XGetWindowAttributes (x, frame, &attributes) != 0
        && XTranslateCoordinates (x, frame, root, 0, 0, &left, &top, &ignored) != 0)
    {
        int clientTop = 0, clientLeft = 0;
        XTranslateCoordinates (x, client, frame, 0, 0, &clientLeft, &clientTop, &ignored);
        const int titleHeight = clientTop;
        // Takes the right border to be as wide as the left and the button to be as wide as the
        // title is high. A frame at (100, 50), 408 wide, with its client at (4, 24), gives x = 100
        // + 408 - 4 - 12 - 2 = 490 and y = 50 + 12 = 62.
        at = { left + attributes.width - clientLeft - titleHeight / 2 - 2, top + titleHeight / 2 };
    }
    XCloseDisplay (x);
    return at;
}

} // namespace frametest
