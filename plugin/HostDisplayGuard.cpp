#include "plugin/HostDisplayGuard.h"

#include "platform/ModulePin.h"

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
    using CloseHook = int (*) (Display*, XExtCodes*);
    using AddExtension = XExtCodes* (*) (Display*);
    using SetCloseHook = CloseHook (*) (Display*, int, CloseHook);

    /** The calls of the Xlib the framework loaded. The plug-in itself does not link Xlib, as the
        framework does not; an Xlib older than 1.7 has no exit handler, and then nothing is guarded.
        The close hook is Xlib's extension interface: it runs as a display is closed. The handle is
        kept: the framework lets go of the library with its last instance, while the process-wide
        handler stays set and the pinned module may still restore the one before it at the end. */
    struct Xlib
    {
        SetIoErrorHandler setIoErrorHandler = nullptr;
        SetExitHandler setExitHandler = nullptr;
        AddExtension addExtension = nullptr;
        SetCloseHook setCloseHook = nullptr;

        static Xlib find()
        {
            void* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (library == nullptr)
                return {};
            Xlib found;
            found.setIoErrorHandler = reinterpret_cast<SetIoErrorHandler> (::dlsym (library, "XSetIOErrorHandler"));
            found.setExitHandler = reinterpret_cast<SetExitHandler> (::dlsym (library, "XSetIOErrorExitHandler"));
            found.addExtension = reinterpret_cast<AddExtension> (::dlsym (library, "XAddExtension"));
            found.setCloseHook = reinterpret_cast<SetCloseHook> (::dlsym (library, "XESetCloseDisplay"));
            if (! found.usable())
                ::dlclose (library);
            return found;
        }

        bool usable() const
        {
            return setIoErrorHandler != nullptr && setExitHandler != nullptr && addExtension != nullptr
                && setCloseHook != nullptr;
        }
    };

    /** The display the framework has open now (null once it closed it), the handler ours was put in
        front of last, the one the process had before ours ever was, and whether a loss happened. */
    std::atomic<Display*> guardedDisplay { nullptr };
    std::atomic<XIOErrorHandler> nextHandler { nullptr };
    std::atomic<XIOErrorHandler> firstHandler { nullptr };
    std::atomic<bool> lost { false };
    std::atomic<void (*)()> lossListener { nullptr };
    thread_local bool passingOn = false;

    /** The process-wide I/O error handler: Xlib's default prints a line and ends the process at once,
        before the display's exit handler has a say. For the framework's display this prints the
        line and returns, so that the exit handler below runs; every other display goes on to the
        handler that was in front before, as if this one were not there. A handler set after this
        one may hand the display back here: then it goes to the handler the process had first. */
    int reportLostDisplay (Display* display)
    {
        if (display != nullptr && display == guardedDisplay.load())
        {
            lost = true;
            std::fprintf (stderr, "X connection to %s broken; the plug-in goes on without a display\n", DisplayString (display));
            return 0;
        }
        const auto next = passingOn ? firstHandler.load() : nextHandler.load();
        if (next == nullptr || next == reportLostDisplay)
            return 0;
        passingOn = true;
        const int result = next (display);
        passingOn = false;
        return result;
    }

    /** The framework display's exit handler, called once the connection has broken. Xlib has marked
        the display dead and returns quietly from most later calls on it. The framework has to stop
        polling the socket, which would otherwise read as ready for ever, and must not close the
        display: where the host made Xlib thread-safe, closing waits for ever for the dead
        connection's lock. So the framework's window system, with the dead display, is kept to the
        end of the process (a new editor cannot open without a display anyway), and with it the
        module that holds its code. */
    void keepRunning (Display* display, void*)
    {
        platform::pinThisModule();
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        static const auto* keepWindowSystem = new juce::ScopedJuceInitialiser_GUI();
        (void) keepWindowSystem;
        if (const auto listener = lossListener.exchange (nullptr))
            listener();
    }

    void stepAside();

    /** Runs as the framework closes its display (its window system goes with its last instance):
        a display the host opens later at the same address is the host's, not the framework's, and
        the handler has nothing left to guard. */
    int forgetDisplay (Display* display, XExtCodes*)
    {
        auto expected = display;
        if (guardedDisplay.compare_exchange_strong (expected, nullptr))
            stepAside();
        return 0;
    }

    /** Gives the process its handler back when the module goes, so that Xlib is never left calling
        into code that has gone (a module that stepped aside has nothing to give back). */
    struct HandlerRestore
    {
        ~HandlerRestore()
        {
            if (! xlib.usable() || nextHandler.load() == nullptr)
                return;
            const auto current = xlib.setIoErrorHandler (nextHandler.load());
            if (current != reportLostDisplay)
                xlib.setIoErrorHandler (current); // another library has set its own since
        }

        Xlib xlib;
    };
    HandlerRestore restore;
    std::mutex installLock;

    /** With the framework's display closed, the handler leaves the process as it found it when it
        is still the one in front: the process gets the handler it had back and the host may unload
        the module. When another handler stands in front, that one received ours as the one before it
        and may call it at any time: the module then stays loaded for the rest of the process. Runs
        where Xlib closes the display, so it takes no lock of this file's. */
    void stepAside()
    {
        const auto next = nextHandler.load();
        if (next == nullptr)
            return;
        const auto current = restore.xlib.setIoErrorHandler (next);
        if (current == reportLostDisplay)
        {
            nextHandler = nullptr;
            return;
        }
        restore.xlib.setIoErrorHandler (current);
        platform::pinThisModule();
    }

    /** Puts the handler in front of whatever the process has now; installLock held. */
    void putHandlerInFront()
    {
        const auto previous = restore.xlib.setIoErrorHandler (reportLostDisplay);
        if (previous == reportLostDisplay)
            return;
        nextHandler = previous;
        if (firstHandler.load() == nullptr)
            firstHandler = previous;
    }

    /** Guards a display the framework opened; installLock held. */
    void watch (Display* display)
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        restore.xlib.setExitHandler (display, keepRunning, nullptr);
        if (auto* codes = restore.xlib.addExtension (display))
            restore.xlib.setCloseHook (display, codes->extension, forgetDisplay);
        guardedDisplay = display;
    }
} // namespace

void guardHostDisplay (void (*onLoss)())
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || lost.load())
        return;

    const std::lock_guard<std::mutex> held (installLock);
    if (! restore.xlib.usable())
    {
        restore.xlib = Xlib::find();
        if (! restore.xlib.usable())
            return;
    }
    lossListener = onLoss;
    putHandlerInFront();
    if (display != guardedDisplay.load())
        watch (display);
}

bool hostDisplayLost()
{
    return lost.load();
}

} // namespace rev
