#include "telemetry/ErrorReport.h"

#include "telemetry/ErrorCode.h"
#include "telemetry/TelemetryService.h"

#include <mutex>

namespace rev::telem
{

namespace
{
std::mutex sinkMutex;

ErrorReportSink& sink()
{
    static ErrorReportSink installed;
    return installed;
}
} // namespace

std::string errorPlaceText (int place)
{
    switch (place)
    {
        case 1: return "Processing";
        case 2: return "Room browser";
        case 3: return "Export";
        case 4: return "EQ presets";
        case 5: return "Settings";
        case 6: return "Room";
        default: return "Notice";
    }
}

void reportErrorMessage (const juce::String& message, int place)
{
    const int code = message.isEmpty() ? 0 : errorCodeOf (message);
    if (code == 0)
        return;
    ErrorReport report;
    report.code = code;
    report.place = errorPlaceText (place);
    report.message = message.toStdString();
    report.tags.emplace_back ("where", std::to_string (place));
    {
        const std::lock_guard<std::mutex> held (sinkMutex);
        if (sink())
        {
            sink() (report);
            return;
        }
    }
    if (const auto service = TelemetryService::findShared())
        service->queueError (std::move (report));
}

void setErrorReportSinkForTesting (ErrorReportSink replacement)
{
    const std::lock_guard<std::mutex> held (sinkMutex);
    sink() = std::move (replacement);
}

} // namespace rev::telem
