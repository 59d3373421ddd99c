/*
 * Drives a child process over a socket pair with a line protocol: the child says "ready" once,
 * then answers each command line with "done". The constructor spawns it and waits for the first
 * line; set and remove go through tell, which sends one line and waits for its answer. end
 * half-closes the socket and polls for the exit, and the destructor kills a child that outlasts
 * that wait.
 */
#include "tests/app/OtherSettingsCopy.h"

#include "tests/support/TiedChild.h"

#include <chrono>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace settingstest
{

OtherSettingsCopy::OtherSettingsCopy (const std::string& file)
{
    // A socket rather than two pipes: a write to a copy that has died fails (MSG_NOSIGNAL) instead
    // of ending the test with SIGPIPE.
    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    // The copy reads and writes through the same end. This process closes its own ends[1] after
    // the spawn, so that a copy that exits shows as the end of the stream in recv.
    const testsupport::ChildStream streams[3] = { { ends[1] }, { ends[1] }, {} };
    child = testsupport::spawnTiedChild ({ SONAVEL_SETTINGS_WRITER, file }, testsupport::currentEnvironment(), streams);
    ::close (ends[1]);
    socket = ends[0];
    ready = child > 0 && nextLineIs ("ready");
}

OtherSettingsCopy::~OtherSettingsCopy()
{
    if (child > 0)
        end();
    if (child > 0) // still running past the wait
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }
    if (socket >= 0)
        ::close (socket);
}

bool OtherSettingsCopy::set (const std::string& key, const std::string& value)
{
    return tell ("set " + key + " " + value);
}

bool OtherSettingsCopy::remove (const std::string& key)
{
    return tell ("remove " + key);
}

bool OtherSettingsCopy::end()
{
    if (child <= 0)
        return false;
    ::shutdown (socket, SHUT_WR); // the end of the copy's input
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (stepWaitMs);
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid (child, &status, WNOHANG)) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Cleared after an unclean exit as well: the process is reaped and its id may be reused, so
    // the destructor must not signal it.
    child = -1;
    return reaped > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool OtherSettingsCopy::tell (const std::string& line)
{
    if (! ready || child <= 0)
        return false;
    const auto text = line + "\n";
    return ::send (socket, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size() && nextLineIs ("done");
}

bool OtherSettingsCopy::nextLineIs (const std::string& expected)
{
    // One deadline covers the whole line, however many pieces it arrives in; each round waits only
    // for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (stepWaitMs);
    for (;;)
    {
        // A recv can bring part of a line or more than one: "do" and then "ne\n" make one "done",
        // and bytes after the newline stay in received for the next call.
        if (const auto end = received.find ('\n'); end != std::string::npos)
        {
            const auto line = received.substr (0, end);
            received.erase (0, end + 1);
            return line == expected;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd waiting { socket, POLLIN, 0 };
        if (left.count() <= 0 || ::poll (&waiting, 1, (int) left.count()) <= 0)
            return false;
        char buffer[256];
        const auto got = ::recv (socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        received.append (buffer, (size_t) got);
    }
}

} // namespace settingstest
