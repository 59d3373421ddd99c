#pragma once

#include <chrono>

namespace rev
{

/** Linux's quit commands for the desktop program: SIGTERM (a session ending, kill) and SIGINT
    (Ctrl-C). Each one writes a byte into a pipe whose read end the message loop watches (readEnd),
    so that the quit is requested on the message thread and the state is saved as on any other quit.

    A message thread that is stuck (a call that never returns) never reads that pipe, and a shut-down
    may stop on the way as well: so the first signal also starts a deadline. When the process still
    runs `deadline` after it, the process ends as an unhandled SIGTERM ends it. An ordinary quit takes
    well under a second, and the jobs it stops wait for at most their own stop time-outs.

    The handlers, the pipe and the deadline's timer stay for the rest of the process: a signal that
    comes during exit must find them all. A forked child that installs them gets its own. */
class QuitSignals
{
public:
    static constexpr std::chrono::milliseconds defaultDeadline { 10000 };

    /** Installs the handlers once per process (a later call keeps the first deadline). False, with
        nothing installed, when the system gives no pipe or timer. Message thread. */
    static bool install (std::chrono::milliseconds deadline = defaultDeadline);

    /** The pipe's non-blocking read end; -1 before install. */
    static int readEnd();

    /** Reads every byte the signals wrote. Message thread. */
    static void drain();
};

} // namespace rev
