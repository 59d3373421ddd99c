#include "tests/support/TiedChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
    std::vector<char*> pointersTo (std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (auto& text : texts)
            pointers.push_back (text.data());
        pointers.push_back (nullptr);
        return pointers;
    }

    /** In the child between fork and exec: only calls that are safe there (no allocation, no lock). */
    bool takeStream (int target, const ChildStream& stream)
    {
        if (! stream.file.empty())
        {
            const int fd = ::open (stream.file.c_str(), stream.openFlags, 0644);
            if (fd < 0)
                return false;
            if (fd != target && (::dup2 (fd, target) < 0 || ::close (fd) != 0))
                return false;
            return true;
        }
        if (stream.descriptor < 0)
            return true;
        if (stream.descriptor == target)
            return ::fcntl (target, F_SETFD, 0) == 0; // keep it across exec even when it was close-on-exec
        return ::dup2 (stream.descriptor, target) >= 0;
    }
} // namespace

pid_t spawnTiedChild (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const ChildStream (&streams)[3])
{
    auto args = arguments;
    auto env = environment;
    const auto argv = pointersTo (args);
    const auto envp = pointersTo (env);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;

    // The signal comes when the thread that forked ends. Had it ended before prctl took effect, the
    // parent is another process now: end at once.
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit (127);
    for (int target = 0; target < 3; ++target)
        if (! takeStream (target, streams[target]))
            ::_exit (127);
    ::execve (argv[0], argv.data(), envp.data());
    ::_exit (127);
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back (*variable);
    return variables;
}

} // namespace testsupport
