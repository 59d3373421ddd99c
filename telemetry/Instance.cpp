/*
 * Registers the first eligible instance with the telemetry service and starts its thread. The
 * watchdog is installed before the host is examined, so even the project's own programs get it.
 * Checks and changes of the service happen under its stateLock.
 */
#include "telemetry/Instance.h"

#include "app/DiagnosticLog.h"
#include "platform/Folders.h"
#include "telemetry/MainThreadStamp.h"
#include "telemetry/TelemetryService.h"

#include <mutex>

namespace rev::diag
{

bool isOwnProgram (const std::string& hostPath)
{
    const auto slash = hostPath.find_last_of ("/\\");
    const auto name = slash == std::string::npos ? hostPath : hostPath.substr (slash + 1);
    constexpr std::string_view prefix = "sonavel_";
    // The prefix has 8 characters, so this keeps the loop below inside the name.
    if (name.size() < 8)
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower ((unsigned char) name[i]) != prefix[i])
            return false;
    return true;
}

void instanceCreated (const Instance& instance, telem::TelemetryService& service)
{
    {
        const std::lock_guard<telem::InheritingMutex> held (service.stateLock);
        if (service.watchdog == nullptr)
            service.watchdog = telem::postMainThreadStamp;
    }
    if (isOwnProgram (instance.hostPath))
        return;
    const std::lock_guard<telem::InheritingMutex> held (service.stateLock);
    // Testing and setting the flag under one lock lets only one of several simultaneous
    // constructors start the thread.
    if (service.registered)
        return;
    service.registered = true;
    service.instance = instance;
    service.folder = (platform::userSupportFolder() / "telemetry").string();
    service.logFn = [] (const std::string& text) { log (text); };
    service.startThread (juce::Thread::Priority::normal);
}

} // namespace rev::diag
