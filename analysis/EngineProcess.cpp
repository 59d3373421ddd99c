/*
 * Runs one child process from start through line-by-line reading to collection. Calls take the
 * recursive lock for one short step at a time, so another thread can kill or collect the process
 * between two turns of the loops in readLines and waitForExit. Both loops ask poll whether to go
 * on, and poll records the status that exitCode later turns into a number.
 */
#include "analysis/EngineProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rev
{

EngineProcess::~EngineProcess()
{
    release();
}

bool EngineProcess::start (const juce::StringArray& command)
{
    const juce::ScopedLock locked (lock);
    return childproc::spawn (child, command);
}

EngineProcess::Poll EngineProcess::poll()
{
    const juce::ScopedLock locked (lock);
    // A pid of 0 or below would make waitpid collect some other child of the program, so an empty
    // handle counts as ended.
    if (child.pid <= 0 || child.reaped)
        return Poll::ended;
    pid_t result;
    do
        result = ::waitpid (child.pid, &child.status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == child.pid)
    {
        child.reaped = true;
        return Poll::ended;
    }
    return result == 0 ? Poll::running : Poll::failed;
}

void EngineProcess::reapOrKill()
{
    // Held across both steps, so no other thread can collect the process between the poll and the
    // signal. If it exits in that gap, it keeps its id until collected, and the signal reaches no
    // other process.
    const juce::ScopedLock locked (lock);
    if (poll() == Poll::running)
        ::kill (child.pid, SIGKILL);
}

bool EngineProcess::waitForExit (std::uint32_t timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (poll() != Poll::running)
            return true;
        // Unsigned subtraction stays right when the millisecond counter wraps. Polling first means
        // that a timeout of 0 still notices a process that has already exited.
        if (juce::Time::getMillisecondCounter() - start > timeoutMs)
            return false;
        juce::Thread::sleep (5);
    }
}

int EngineProcess::exitCode()
{
    const juce::ScopedLock locked (lock);
    if (child.exitedNormally())
        return child.exitCode();
    // As a shell reports a process that a signal ended, so that a crash never reads as success.
    if (const int signal = child.terminatingSignal(); signal > 0)
        return 128 + signal;
    return 0;
}

void EngineProcess::release()
{
    const juce::ScopedLock locked (lock);
    childproc::reapOrKill (child);
}

std::int32_t EngineProcess::pid()
{
    const juce::ScopedLock locked (lock);
    return child.pid;
}

EngineProcess::ReadEnd EngineProcess::readLines (const std::function<void (const std::string&)>& onLine,
                                                 const std::function<bool()>& stopRequested,
                                                 std::optional<std::uint32_t> timeoutMs,
                                                 LastLine lastLine)
{
    // The descriptor is only closed by release and start, which run on the reading thread.
    const int fd = [this] { const juce::ScopedLock locked (lock); return child.stdoutFd; }();
    const auto started = juce::Time::getMillisecondCounter();
    constexpr int checkEveryMs = 50;
    bool outputEnded = fd < 0;
    std::string line;
    char buffer[4096];

    for (;;)
    {
        if (stopRequested())
            return ReadEnd::stopped;
        int waitMs = checkEveryMs;
        if (timeoutMs)
        {
            const auto spent = juce::Time::getMillisecondCounter() - started;
            if (spent >= *timeoutMs)
                return ReadEnd::timedOut;
            // With 200 ms allowed and 180 spent, the wait is 20 ms, not 50.
            waitMs = (int) std::min<std::uint32_t> ((std::uint32_t) checkEveryMs, *timeoutMs - spent);
        }

        if (! outputEnded)
        {
            pollfd ready { fd, POLLIN, 0 };
            const int polled = ::poll (&ready, 1, waitMs);
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            ssize_t count = -1;
            if (polled > 0)
            {
                do
                    count = ::read (fd, buffer, sizeof (buffer));
                while (count < 0 && errno == EINTR);
            }
            if (count > 0)
            {
                const char* next = buffer;
                const char* const end = buffer + count;
                while (next < end)
                {
                    const auto* feed = static_cast<const char*> (std::memchr (next, '\n', (std::size_t) (end - next)));
                    const auto* pieceEnd = feed != nullptr ? feed : end;
                    // Tested before the append, so a line of exactly maxLineBytes still passes and
                    // nothing longer is stored.
                    if (line.size() + (std::size_t) (pieceEnd - next) > maxLineBytes)
                        return ReadEnd::lineTooLong;
                    // A line may span reads: "ab\nc" followed by "d\n" delivers "ab", keeps "c",
                    // then delivers "cd".
                    line.append (next, pieceEnd);
                    next = pieceEnd;
                    if (feed == nullptr)
                        break;
                    onLine (line);
                    line.clear();
                    ++next;
                }
                continue;
            }
            outputEnded = true; // end of output, or a read error, which counts as the end
        }

        // Reached only after the output has ended; the stop request and the deadline still apply
        // on each turn while the process runs on.
        if (poll() != Poll::running)
        {
            if (lastLine == LastLine::deliver && ! line.empty())
                onLine (line);
            return ReadEnd::ended;
        }
        juce::Thread::sleep (5);
    }
}

} // namespace rev
