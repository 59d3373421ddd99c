/*
 * Runs an X server as a child process for as long as the object lives. The constructor starts it
 * with a pipe as its standard output and waits there for the display number. Only a complete line
 * sets `name`, which `available` and `screenshot` depend on; the earlier ways out set `failure`
 * instead. The destructor stops the child, even one that never reported a display.
 */
#include "tests/support/XvfbDisplay.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TiedChild.h"
#include "platform/ProgramSearch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{
namespace
{
    std::string findProgram (const std::string& program)
    {
        return rev::platform::findOnPath (program).string();
    }
} // namespace

XvfbDisplay::XvfbDisplay (int width, int height)
{
    const auto xvfb = findProgram ("Xvfb");
    if (xvfb.empty())
    {
        failure = "Xvfb is not installed (Debian package xvfb); this test needs an X display";
        return;
    }
    // Both ends close on exec, so the child keeps only the duplicate that becomes its standard
    // output.
    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
    {
        failure = "cannot make a pipe for Xvfb";
        return;
    }
    const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    // The "1" after -displayfd is the child's descriptor 1, the pipe's write end.
    const pid_t child = spawnTiedChild ({ xvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset" },
                                        currentEnvironment(),
                                        { { -1, "/dev/null", O_RDONLY }, { report[1] }, { -1, "/dev/null", O_WRONLY } });
    ::close (report[1]);
    if (child < 0)
    {
        ::close (report[0]);
        failure = "Xvfb did not start";
        return;
    }
    // Set before the wait, so the destructor also ends a server that misses the deadline.
    pid = child;

    // Xvfb writes the display number and a line feed once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (number.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        pollfd readable { report[0], POLLIN, 0 };
        // The short timeout brings the loop back to its deadline check.
        if (::poll (&readable, 1, 100) <= 0)
            continue;
        char buffer[32];
        const auto n = ::read (report[0], buffer, sizeof buffer);
        // Zero means that the child closed its end, usually by exiting; this shows because this
        // process has already closed its own copy of the write end.
        if (n <= 0)
            break;
        // The line may arrive in pieces, so they are collected up to the line feed.
        number.append (buffer, static_cast<size_t> (n));
    }
    ::close (report[0]);
    if (number.find ('\n') == std::string::npos)
    {
        failure = "Xvfb did not report a display";
        return;
    }
    name = ":" + number.substr (0, number.find ('\n'));
}

XvfbDisplay::~XvfbDisplay()
{
    // `pid` stays -1 when nothing was started, and kill with -1 would signal every process this
    // user may signal.
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        // Waiting reaps the child, so no zombie is left behind.
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}

bool XvfbDisplay::screenshot (const std::string& pngPath) const
{
    if (! available())
        return false;
    const auto xwd = findProgram ("xwd");
    const auto convert = findProgram ("convert");
    if (xwd.empty() || convert.empty())
        return false;
    const auto dump = pngPath + ".xwd";
    std::filesystem::create_directories (std::filesystem::path (pngPath).parent_path());
    const auto grabbed = runProgram (xwd, { "-root", "-silent", "-display", name, "-out", dump });
    // When the grab fails, its result stands in for the conversion's, and the final check returns
    // false.
    const auto converted = grabbed.status == 0 ? runProgram (convert, { "xwd:" + dump, pngPath }) : grabbed;
    std::filesystem::remove (dump);
    return converted.status == 0 && std::filesystem::exists (pngPath);
}

} // namespace testsupport
