/*
 * Starts programs with posix_spawn, keeps the read end of their output pipe and collects their
 * exit status through waitpid. spawn fills the handle; waitFor and reapOrKill poll it with the
 * same non-blocking wait and set `reaped`, which the outcome queries test before they decode the
 * status word. reapOrKill ends by resetting the handle, so the outcome has to be read before it.
 */
#include "app/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace rev::childproc
{
namespace
{
    void closeIfOpen (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // Returns `pid` once the child is collected, 0 while it still runs and -1 when the wait itself
    // fails; an interrupting signal only repeats the call.
    pid_t waitWithoutBlocking (pid_t pid, int& status)
    {
        pid_t result;
        do
            result = ::waitpid (pid, &status, WNOHANG);
        while (result < 0 && errno == EINTR);
        return result;
    }
} // namespace

// A status word of 0 decodes as an exit with code 0, so without the test of `reaped` a running
// child would look successful.
bool Child::exitedNormally() const { return reaped && WIFEXITED (status); }
int Child::exitCode() const { return exitedNormally() ? WEXITSTATUS (status) : -1; }
int Child::terminatingSignal() const { return reaped && WIFSIGNALED (status) ? WTERMSIG (status) : 0; }

bool spawn (Child& child, const juce::StringArray& arguments, ErrorOutput errors)
{
    reapOrKill (child);
    if (arguments.isEmpty())
        return false;

    // Every end is close-on-exec; the file actions below give the child its two on 0 and 1, and
    // closing everything from 3 up keeps descriptors that other code opened without close-on-exec
    // out of the child as well.
    int output[2];
    int input[2];
    if (::pipe2 (output, O_CLOEXEC) != 0)
        return false;
    if (::pipe2 (input, O_CLOEXEC) != 0)
    {
        ::close (output[0]);
        ::close (output[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
    if (errors == ErrorOutput::discarded)
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // Actions run in the order they were added: this one has to follow the two copies, whose
    // sources it may close.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    std::vector<std::string> texts;
    texts.reserve (static_cast<size_t> (arguments.size()));
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    // argv points into the strings of `texts`, which therefore has to be complete and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    pid_t pid = -1;
    const int result = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    ::close (output[1]);
    ::close (input[0]);
    ::close (input[1]); // the child reads end of input at once
    // posix_spawn returns the error number itself and does not report through errno.
    if (result != 0)
    {
        ::close (output[0]);
        return false;
    }
    child.pid = pid;
    // The parent's copy of the write end is closed by now; otherwise reading here would never
    // reach end of file.
    child.stdoutFd = output[0];
    child.status = 0;
    child.reaped = false;
    return true;
}

void reapOrKill (Child& child)
{
    if (child.pid > 0 && ! child.reaped)
    {
        // Only a child that is still uncollected gets the signal: its pid can't have passed to
        // another process yet.
        const auto result = waitWithoutBlocking (child.pid, child.status);
        if (result == child.pid)
            child.reaped = true;
        else if (result == 0)
            ::kill (child.pid, SIGKILL);
        else
            child.reaped = true; // the wait failed: nothing of ours is left to collect or signal
    }
    closeIfOpen (child.stdoutFd);

    // A killed child dies promptly; collect it so that it does not stay behind as a zombie.
    if (child.pid > 0 && ! child.reaped)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (reapAfterKillMs);
        int scratch = 0;
        while (waitWithoutBlocking (child.pid, scratch) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    child = Child();
}

bool waitFor (Child& child, std::uint32_t timeoutMs)
{
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const auto start = juce::Time::getMillisecondCounter();
    while (child.pid > 0 && ! child.reaped)
    {
        const auto result = waitWithoutBlocking (child.pid, child.status);
        if (result == child.pid)
        {
            child.reaped = true;
            return true;
        }
        // `reaped` stays false here, so exitCode() gives -1 although the wait is over.
        if (result != 0)
            return true;
        if (juce::Time::getMillisecondCounter() - start > timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

} // namespace rev::childproc
