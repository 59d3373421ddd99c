#pragma once

#include "tests/support/TiedChild.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace telemetrytest
{

/** Starts `arguments[0]` with `arguments` (no shell) and this process's environment, without waiting
    for it, tied to the calling thread (testsupport::spawnTiedChild); the process id, or 0 when it did
    not start. */
inline pid_t spawnChild (const std::vector<std::string>& arguments)
{
    const pid_t pid = testsupport::spawnTiedChild (arguments, testsupport::currentEnvironment(), { {}, {}, {} });
    return pid > 0 ? pid : 0;
}

/** Starts the session child in "wait" mode in host `hostPath`, waits until a marker and a log tail lie
    in `telemetry` and kills it with SIGKILL: its process id, or 0 when it did not start or did not
    end by the signal. */
inline pid_t runSessionChildAndKill (const std::string& dataHome, const std::string& hostPath, const juce::File& telemetry)
{
    const auto pid = spawnChild ({ TELEMETRY_SESSION_CHILD, "wait", dataHome, hostPath });
    if (pid == 0)
        return 0;
    const auto present = [&] (const char* pattern) { return ! telemetry.findChildFiles (juce::File::findFiles, false, pattern).isEmpty(); };
    for (int i = 0; i < 1000 && ! (present ("marker-*.json") && present ("log-*.txt")); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    kill (pid, SIGKILL);
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFSIGNALED (status) ? pid : 0;
}

} // namespace telemetrytest
