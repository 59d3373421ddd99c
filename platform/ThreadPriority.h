#pragma once

namespace rev::platform
{

/** Lowers the calling thread's scheduling priority for background work that must never compete with
    the audio or message threads (a niceness of 10 for this thread only). The framework's low thread
    priority changes nothing on Linux, so background threads call this at the top of their body.
    Where the system refuses, the thread keeps its priority. Any thread. */
void lowerCurrentThreadPriority();

/** Raises the calling thread's priority for work that the audio path waits on (a niceness of −10 for
    this thread only). Only a privileged process may raise it; elsewhere the thread silently keeps
    its priority. Any thread. */
void raiseCurrentThreadPriority();

} // namespace rev::platform
