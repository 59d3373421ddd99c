#pragma once

namespace rev::platform
{

/** Lowers the calling thread's scheduling priority for background work that must never compete with
    the audio or message threads (a niceness of 10 for this thread only). The framework's low thread
    priority changes nothing on Linux, so background threads call this at the top of their body.
    Where the system refuses, the thread keeps its priority. Any thread. */
void lowerCurrentThreadPriority();

} // namespace rev::platform
