#pragma once

#include <cstdint>
#include <string>

namespace rev::telem
{
class TelemetryService;
}

namespace rev::diag
{

/** The record of one running instance, as a processor fills it and registers it. */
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

/** True when the file name of `hostPath` (after the last '/' or '\') has at least 8 characters and
    starts with "sonavel_" in any letter case: the project's own test and tool programs, which
    register nothing. */
bool isOwnProgram (const std::string& hostPath);

/** Called by every processor constructor. Installs the message-thread stamp poster as the service's
    watchdog when it has none; then, unless the host is one of our own programs and only for the
    first instance of the service, copies the record, sets the folder ("telemetry" in the per-user
    support folder) and the log forwarder, and starts the service thread at normal priority. Later
    calls change nothing. */
void instanceCreated (const Instance& instance, telem::TelemetryService& service);

} // namespace rev::diag
