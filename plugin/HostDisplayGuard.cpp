#include "plugin/HostDisplayGuard.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#undef KeyPress

#include <dlfcn.h>

namespace rev
{
namespace
{
    using SetExitHandler = void (*) (Display*, XIOErrorExitHandler, void*);

    /** Xlib's XSetIOErrorExitHandler from the copy of Xlib the framework loaded; null when the
        process has none loaded or it is too old to have one. The plug-in itself does not link Xlib,
        as the framework does not. */
    SetExitHandler findSetExitHandler()
    {
        void* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (xlib == nullptr)
            return nullptr;
        auto* found = reinterpret_cast<SetExitHandler> (::dlsym (xlib, "XSetIOErrorExitHandler"));
        ::dlclose (xlib); // the framework's own handle keeps the library loaded
        return found;
    }

    /** Called by Xlib once the connection has broken, after its I/O error handler has said so. Xlib
        marks the display dead and returns quietly from every later call on it; the framework only has
        to stop polling the socket, which would otherwise read as ready for ever. */
    void keepRunning (Display* display, void*)
    {
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
    }
} // namespace

void guardHostDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    static const auto setExitHandler = findSetExitHandler();
    if (setExitHandler != nullptr)
        setExitHandler (display, keepRunning, nullptr);
}

} // namespace rev
