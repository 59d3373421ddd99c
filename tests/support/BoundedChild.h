#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

/** The process's address space now, in bytes (0 when it cannot be read). */
inline std::size_t addressSpaceBytes()
{
    unsigned long pages = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return (std::size_t) pages * (std::size_t) sysconf (_SC_PAGESIZE);
}

/** Runs `body` in a forked child whose address space may grow by at most `growthBytes` past what it
    holds at the fork, so that a reader that grows without bound fails there (allocation failure)
    rather than taking the machine's memory. A child that never ends is killed after `safetySeconds`
    so that a hang fails the test instead of stalling the run; that bound says nothing of speed.
    Returns the child's exit status: 0 when `body` returned true, 1 when false, 2 on an exception (an
    allocation failure included), 128 + the signal that ended it. The child shares only the files. */
inline int runBoundedChild (std::size_t growthBytes, const std::function<bool()>& body, unsigned safetySeconds = 120)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const rlimit limit { addressSpaceBytes() + growthBytes, addressSpaceBytes() + growthBytes };
        setrlimit (RLIMIT_AS, &limit);
        alarm (safetySeconds);
        int status = 2;
        try
        {
            status = body() ? 0 : 1;
        }
        catch (...)
        {
        }
        _exit (status);
    }
    if (child < 0)
        return -1;
    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

} // namespace testsupport
