/*
 * Builds one diagnostic line and hands it to the service's log function.
 */
#include "telemetry/SendOutcome.h"

#include "telemetry/TelemetryService.h"

namespace rev::telem
{

void logSendOutcome (TelemetryService& service, int outcome, int status, int attempts, const std::string& eventId)
{
    TelemetryService::LogFn forward = nullptr;
    {
        // The pointer is copied under the lock and called after its release, so the log function
        // does not run with `stateLock` held by this call.
        const std::lock_guard<InheritingMutex> held (service.stateLock);
        forward = service.logFn;
    }
    if (forward == nullptr)
        return;
    auto text = "D 0x0A41 " + std::to_string (outcome) + " " + std::to_string (status) + " " + std::to_string (attempts);
    if (! eventId.empty())
        text += " | " + eventId;
    forward (text);
}

} // namespace rev::telem
