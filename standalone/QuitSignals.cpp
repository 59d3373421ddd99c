#include "standalone/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace rev
{
namespace
{
    // Read by the signal handler: set before the handlers are installed, never changed after.
    int pipeEnds[2] = { -1, -1 };
    timer_t deadlineTimer {};
    std::chrono::milliseconds deadlineAfter {};
    pid_t installedIn = 0;
    std::atomic<bool> deadlineStarted { false };

    /** Ends the process as a SIGTERM without a handler does: the signal is blocked while its handler
        runs, and is delivered, with its default action, as the handler returns. */
    void endAsUnhandled()
    {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset (&fallback.sa_mask);
        ::sigaction (SIGTERM, &fallback, nullptr);
        ::raise (SIGTERM);
    }

    void startDeadline()
    {
        if (deadlineStarted.exchange (true))
            return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (deadlineAfter);
        itimerspec when {};
        when.it_value.tv_sec = static_cast<time_t> (seconds.count());
        when.it_value.tv_nsec = static_cast<long> (std::chrono::nanoseconds (deadlineAfter - seconds).count());
        ::timer_settime (deadlineTimer, 0, &when, nullptr);
    }

    // Only async-signal-safe calls: write, timer_settime, sigaction, raise and lock-free atomics.
    void onQuitSignal (int, siginfo_t* info, void*)
    {
        const int savedErrno = errno;
        if (info != nullptr && info->si_code == SI_TIMER)
        {
            endAsUnhandled();
        }
        else
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
            startDeadline();
        }
        errno = savedErrno;
    }
} // namespace

bool QuitSignals::install (std::chrono::milliseconds deadline)
{
    if (installedIn == ::getpid())
        return true;
    // Both ends stay open for good: a signal that arrives during exit must neither write to a reused
    // descriptor nor to a pipe without a reader (which would end the process with SIGPIPE).
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGTERM;
    timer_t timer {};
    if (::timer_create (CLOCK_MONOTONIC, &event, &timer) != 0)
    {
        ::close (ends[0]);
        ::close (ends[1]);
        return false;
    }
    pipeEnds[0] = ends[0];
    pipeEnds[1] = ends[1];
    deadlineTimer = timer;
    deadlineAfter = deadline;
    deadlineStarted = false;
    installedIn = ::getpid();

    struct sigaction action {};
    action.sa_sigaction = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
    return true;
}

int QuitSignals::readEnd()
{
    return pipeEnds[0];
}

void QuitSignals::drain()
{
    char buffer[16];
    while (pipeEnds[0] >= 0 && ::read (pipeEnds[0], buffer, sizeof buffer) > 0)
    {
    }
}

} // namespace rev
