// Arbitrary bytes as another session's marker in the telemetry folder, as the dead-session scan reads
// it: a marker it keeps holds times a session can have written, a log tail it names is that session's
// own file in the folder, and the events built from it (unclean exit, and crash with a record found)
// survive the JSON writer and a second read unchanged.
#include "telemetry/DeadSessionContext.h"
#include "telemetry/DeadSessionRecord.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/LogTailState.h"
#include "telemetry/TelemetryService.h"
#include "tests/fuzz/telemetry/JsonRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
constexpr std::int64_t nowMs = 1767225600000; // the scan's clock: 2026-01-01
constexpr std::int64_t dayMs = 86400000;
const std::string telemetryFolder = "/home/user/.config/Quorvane Labs/Sonavel/telemetry";
const std::string markerName = "marker-4242-0a1b.json";
const std::string ownLog = telemetryFolder + "/log-4242-0a1b.txt";

/** What the scan adds to either event: the commit tag and the log tail's verdict and lines. */
void finish (rev::telem::json::Value& event, const juce::var& marker)
{
    rev::telem::addSourceCommitTag (event, rev::telem::markerSourceCommit (marker));
    rev::telem::LogTailFile tail { true, "I 0x0101 started\nE 0x0A01 stopped\n", 36, nowMs - 1000 };
    rev::telem::LogTailState state;
    rev::telem::inspectLogTail (state, marker, tail);
    rev::telem::addLogTailFields (event, state);
    rev::telem::addBreadcrumbsFromLogFile (event, tail);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto marker = rev::telem::readMarker (std::string_view (reinterpret_cast<const char*> (data), size), nowMs);
    if (marker.isVoid())
        return 0;
    const auto beatMs = rev::telem::markerInteger (marker, "beatMs");
    const auto startMs = rev::telem::markerInteger (marker, "startMs");
    if (! beatMs || ! startMs || *beatMs <= 0 || *beatMs > nowMs + dayMs || *startMs < 0 || *startMs > nowMs + dayMs)
        __builtin_trap();
    const auto logPath = rev::telem::markerLogPath (marker, markerName, telemetryFolder);
    if (! logPath.empty() && logPath != ownLog)
        __builtin_trap();
    (void) rev::telem::readSessionIdentity (marker);

    using Service = rev::telem::TelemetryService;
    rev::telem::json::Value unclean;
    Service::buildUncleanShutdownEvent (unclean, marker, "0123456789abcdef0123456789abcdef", "2026-01-01T00:00:00.000Z",
                                        "Linux 6.1", "install");
    finish (unclean, marker);
    fuzzsupport::checkJsonRoundTrip (unclean);

    rev::telem::FoundRecord record;
    record.kind = rev::telem::FoundRecord::hostMinidump;
    record.file = "0123.dmp";
    record.timeMs = *beatMs;
    record.match = 1;
    record.blamedModule = "Sonavel.so";
    rev::telem::json::Value crash;
    Service::buildCrashEvent (crash, marker, record, "0123456789abcdef0123456789abcdef", "2026-01-01T00:00:00.000Z",
                              "Linux 6.1", "install");
    finish (crash, marker);
    fuzzsupport::checkJsonRoundTrip (crash);
    return 0;
}
