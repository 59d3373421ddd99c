/*
 * Starts a program with a pipe as its standard input, then follows it by process id until it is
 * reaped. The first wait that finds it ended stores the status, and later calls answer from that.
 * When the pipe cannot be made, the id stays -1, and the other methods treat that as nothing to
 * wait for or signal.
 */
#include "tests/support/BackgroundProgram.h"

#include "tests/support/TiedChild.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{

BackgroundProgram::BackgroundProgram (const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, const std::filesystem::path& logFile)
    : log (logFile)
{
    int input[2];
    // Close-on-exec keeps the write end out of programs started from here; a copy held there would
    // keep standard input open after closeInput.
    if (::pipe2 (input, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args { program };
    args.insert (args.end(), arguments.begin(), arguments.end());
    // A name given replaces the inherited one, which is left out: of two equal names a C program
    // reads the first, but valgrind hands its program the last.
    std::set<std::string> given;
    for (const auto& entry : environment)
        given.insert (entry.substr (0, entry.find ('=')));
    std::vector<std::string> env (environment);
    for (const auto& entry : currentEnvironment())
        if (given.count (entry.substr (0, entry.find ('='))) == 0)
            env.push_back (entry);
    pid = spawnTiedChild (args, env, { { input[0] }, { -1, log.string(), O_WRONLY | O_CREAT | O_TRUNC }, { 1 } });
    ::close (input[0]);
    inputFd = input[1];
}

BackgroundProgram::~BackgroundProgram()
{
    closeInput();
    if (pid > 0 && ! exitStatus (std::chrono::milliseconds (0)))
        stop (std::chrono::seconds (5));
}

void BackgroundProgram::closeInput()
{
    if (inputFd >= 0)
        ::close (inputFd);
    inputFd = -1;
}

std::optional<int> BackgroundProgram::exitStatus (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An ended child can be reaped only once, so a stored status skips waitpid. A zero timeout
    // still checks once before giving up.
    while (! ended && pid > 0)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            ended = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return ended;
}

bool BackgroundProgram::stop (std::chrono::milliseconds timeout)
{
    if (pid <= 0 || exitStatus (std::chrono::milliseconds (0)))
        return true;
    ::kill (pid, SIGTERM);
    if (exitStatus (timeout))
        return true;
    ::kill (pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait needs no deadline. It reaps the child, and
    // the status stored next (128 + 9 = 137) keeps later calls from waiting for it again.
    int status = 0;
    ::waitpid (pid, &status, 0);
    ended = 128 + SIGKILL;
    return false;
}

std::string BackgroundProgram::output() const
{
    return readFile (log);
}

std::string BackgroundProgram::readFile (const std::filesystem::path& path)
{
    std::ifstream in (path);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

} // namespace testsupport
