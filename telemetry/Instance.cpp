#include "telemetry/Instance.h"

#include "app/DiagnosticLog.h"
#include "telemetry/TelemetryService.h"

#include <filesystem>

namespace rev::diag
{

bool isOwnProgram (const std::string& hostPath)
{
    const auto name = std::filesystem::path (hostPath).filename().string();
    constexpr std::string_view prefix = "sonavel_";
    if (name.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower ((unsigned char) name[i]) != prefix[i])
            return false;
    return true;
}

void instanceCreated (const Instance& instance, telem::TelemetryService& service, const std::string& telemetryFolder)
{
    if (isOwnProgram (instance.hostPath))
        return;
    const std::lock_guard<std::mutex> guard (service.mutex);
    if (service.instanceRegistered)
        return;
    service.instanceRegistered = true;
    service.version = instance.version;
    service.format = instance.format;
    service.host = instance.host;
    service.hostPath = instance.hostPath;
    service.os = instance.os;
    service.crashSdk = instance.crashSdk;
    service.pid = instance.pid;
    service.launchMs = instance.launchMs;
    service.sourceCommit = instance.sourceCommit;
    service.sessionId = instance.sessionId;
    service.telemetryFolder = telemetryFolder;
    service.logLine = [] (const std::string& line) { log (line); };
    service.startThread();
}

} // namespace rev::diag
