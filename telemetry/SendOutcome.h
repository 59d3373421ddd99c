#pragma once

#include <string>

namespace rev::telem
{

class TelemetryService;

/** What the sender did with one envelope, as the diagnostic line "D 0x0A41 outcome status attempts"
    reports it (" | " and the event id follow when there is one). */
enum SendOutcome : int { sent = 0, keptForRetry = 1, rejected = 2, expired = 3, droppedByLimits = 4 };

/** Writes that line through the service's `logFn` when it is set. Any thread. */
void logSendOutcome (TelemetryService& service, int outcome, int status, int attempts, const std::string& eventId);

} // namespace rev::telem
