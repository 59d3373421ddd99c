#pragma once

#include <cstdint>
#include <string>

namespace rev::telem
{
class TelemetryService;
}

namespace rev::diag
{

/** The record of one running instance, as the first processor of a process reports it. */
struct Instance
{
    std::string version;
    std::string format;
    std::string host;
    std::string hostPath;
    std::string os;
    bool crashSdk = false;
    std::int64_t pid = 0;
    std::int64_t launchMs = 0;
    std::string sourceCommit;
    std::string sessionId;
};

/** True when the file name of `hostPath` starts with "sonavel_" in any letter case: the project's
    own test and tool programs, which register nothing. */
bool isOwnProgram (const std::string& hostPath);

/** Registers the instance with the service, once per service: unless the host is one of our own
    programs, under the service's mutex and when nothing is registered yet, marks it registered,
    copies the record and `telemetryFolder`, installs the line callback that writes to the diagnostic
    log and starts the service thread. Later calls change nothing. */
void instanceCreated (const Instance& instance, telem::TelemetryService& service, const std::string& telemetryFolder);

} // namespace rev::diag
