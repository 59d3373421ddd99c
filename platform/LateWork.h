#pragma once

#include <chrono>
#include <functional>

namespace rev::platform
{

/** Work that its owner stopped waiting for, finished on a thread of this layer's own: the one way a
    thread is left to end by itself.

    A thread that runs the program's code must not outlive that code. In a plug-in the code is a
    module that the host unloads once its last instance is gone; in any program, exit destroys the
    static objects such a thread still uses. So work that an owner leaves behind (a service thread
    that missed its stop time-out, a job's thread, a child process still being collected) is handed
    here instead of to a detached thread. finishLater first pins the module that holds this code
    (it stays loaded for the rest of the process, whatever the host does), then runs the work on a
    thread that stays joinable, and the program's exit path can wait for it (waitForLateWork) before
    the static objects go.

    Any thread. Nothing here is ever destroyed: a late thread never finds the layer gone. */

/** Pins the module, then runs `work` (which must not throw) on a new thread named "Sonavel late
    work". False, with the module pinned and the work
    not run, when the system has no thread to give (std::bad_alloc may escape like any allocation).
    Threads whose work has returned are joined here and by waitForLateWork. */
bool finishLater (std::function<void()> work);

/** Waits at most `timeout` until all work handed to finishLater has returned, and joins its
    threads. True when none is left. Meant for a program's end, before its static objects go. */
bool waitForLateWork (std::chrono::milliseconds timeout);

/** The end of a program's main, which returns what this returns: `status`, once all late work has
    returned (waiting at most `timeout`). While some still runs, the process ends here instead,
    through std::quick_exit (status) after flushing its streams: the static objects a late thread
    uses are then never destroyed under it. What was registered with std::at_quick_exit runs (the
    telemetry's exit mark among it). */
int leaveMain (int status, std::chrono::milliseconds timeout);

} // namespace rev::platform
