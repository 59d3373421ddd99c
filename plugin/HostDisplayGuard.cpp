#include "plugin/HostDisplayGuard.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#undef KeyPress

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace rev
{
namespace
{
    using SetIoErrorHandler = XIOErrorHandler (*) (XIOErrorHandler);
    using SetExitHandler = void (*) (Display*, XIOErrorExitHandler, void*);

    /** Two calls of the Xlib the framework loaded. The plug-in itself does not link Xlib, as the
        framework does not; an Xlib older than 1.7 has no exit handler, and then nothing is guarded. */
    struct Xlib
    {
        SetIoErrorHandler setIoErrorHandler = nullptr;
        SetExitHandler setExitHandler = nullptr;

        static Xlib find()
        {
            void* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (library == nullptr)
                return {};
            Xlib found;
            found.setIoErrorHandler = reinterpret_cast<SetIoErrorHandler> (::dlsym (library, "XSetIOErrorHandler"));
            found.setExitHandler = reinterpret_cast<SetExitHandler> (::dlsym (library, "XSetIOErrorExitHandler"));
            ::dlclose (library); // the framework's own handle keeps the library loaded
            return found;
        }

        bool usable() const { return setIoErrorHandler != nullptr && setExitHandler != nullptr; }
    };

    /** The display the framework has open now, and the process's I/O error handler from before. */
    std::atomic<Display*> guardedDisplay { nullptr };
    std::atomic<XIOErrorHandler> hostHandler { nullptr };

    /** The process-wide I/O error handler: Xlib's default prints a line and ends the process at once,
        before the display's exit handler has a say. For the framework's display this prints the
        line and returns, so that the exit handler below runs; every other display goes to the
        handler the process had before, as if this one were not there. */
    int reportLostDisplay (Display* display)
    {
        if (display != guardedDisplay.load())
        {
            const auto before = hostHandler.load();
            return before != nullptr ? before (display) : 0;
        }
        std::fprintf (stderr, "X connection to %s broken; the plug-in goes on without a display\n", DisplayString (display));
        return 0;
    }

    /** The framework display's exit handler, called once the connection has broken. Xlib has marked
        the display dead and returns quietly from most later calls on it. The framework has to stop
        polling the socket, which would otherwise read as ready for ever, and must not close the
        display: where the host made Xlib thread-safe, closing waits for ever for the dead
        connection's lock. So the framework's window system, with the dead display, is kept to the
        end of the process (a new editor cannot open without a display anyway), and with it this
        library, whose code the framework's threads still run when a host would unload it. */
    void keepRunning (Display* display, void*)
    {
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        static const auto* keepWindowSystem = [] {
            Dl_info library;
            if (::dladdr (reinterpret_cast<void*> (&keepRunning), &library) != 0 && library.dli_fname != nullptr)
                ::dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return new juce::ScopedJuceInitialiser_GUI();
        }();
        (void) keepWindowSystem;
    }

    /** Gives the process its handler back when the plug-in's library is unloaded, so that Xlib is
        never left calling into code that has gone. */
    struct HandlerRestore
    {
        ~HandlerRestore()
        {
            if (xlib.usable() && installed)
            {
                const auto current = xlib.setIoErrorHandler (hostHandler.load());
                if (current != reportLostDisplay)
                    xlib.setIoErrorHandler (current); // another library has set its own since
            }
        }

        Xlib xlib;
        bool installed = false;
    };
    HandlerRestore restore;
    std::mutex installLock;
} // namespace

void guardHostDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    const std::lock_guard<std::mutex> held (installLock);
    if (! restore.installed)
    {
        restore.xlib = Xlib::find();
        if (! restore.xlib.usable())
            return;
        hostHandler = restore.xlib.setIoErrorHandler (reportLostDisplay);
        restore.installed = true;
    }
    guardedDisplay = display;
    restore.xlib.setExitHandler (display, keepRunning, nullptr);
}

} // namespace rev
