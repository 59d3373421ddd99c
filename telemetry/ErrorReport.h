#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rev::telem
{

/** An error message the user saw, as it waits in the telemetry service's error queue. */
struct ErrorReport
{
    std::int32_t code = 0;   // the error number read from the message, 1..999
    std::string place;       // the place text (errorPlaceText)
    std::string message;     // the message as shown
    /** Extra tags in insertion order; first "where", the place number in decimal. */
    std::vector<std::pair<std::string, std::string>> tags;
};

/** Where a message was shown: 1 "Processing", 2 "Room browser", 3 "Export", 4 "EQ presets",
    5 "Settings", 6 "Room", any other number "Notice". */
std::string errorPlaceText (int place);

/** Reports an error message the user sees, shown at `place` (see errorPlaceText). An empty message,
    or one that carries no error number (" (error N)" as rev::withErrorCode writes it; see
    rev::errorCodeOf) is dropped. Any other becomes an ErrorReport for the test sink when one is set,
    else for the living telemetry service's error queue (TelemetryService::queueError); without a
    living service it is dropped. Never waits for sending: the caller checks nothing. Any thread. */
void reportErrorMessage (const juce::String& message, int place);

/** Seam for tests: receives each report at once, on the reporting thread, instead of the service's
    queue. An empty function restores the queue. */
using ErrorReportSink = std::function<void (const ErrorReport&)>;
void setErrorReportSinkForTesting (ErrorReportSink sink);

} // namespace rev::telem
