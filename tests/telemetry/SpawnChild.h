#pragma once

#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

namespace telemetrytest
{

/** Starts `arguments[0]` with `arguments` (no shell) and this process's environment, without waiting
    for it; the process id, or 0 when it did not start. */
inline pid_t spawnChild (std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    pid_t pid = 0;
    return posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

} // namespace telemetrytest
