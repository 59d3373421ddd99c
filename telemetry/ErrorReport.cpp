/*
 * Turns an error message shown to the user into at most one report per code. The code is read from
 * the text, checked against the codes already reported, and joined with the place, the compute
 * device and, for code 104, the engine's fault. The report then takes exactly one route: the test
 * sink, else the crash reporter, else the telemetry service's queue. Separate helpers add tags to
 * an event that is already built.
 */
#include "telemetry/ErrorReport.h"

#include "app/CrashHooks.h"
#include "app/DiagnosticLog.h"
#include "telemetry/DeviceTags.h"
#include "telemetry/EngineExit.h"
#include "telemetry/ErrorCode.h"
#include "telemetry/InheritingMutex.h"
#include "telemetry/TagText.h"
#include "telemetry/TelemetryService.h"

#include <atomic>
#include <mutex>
#include <set>

namespace rev::telem
{

namespace
{
constexpr std::uint16_t messageSeenRecord = 0x0703;
constexpr std::uint16_t reportRecord = 0x0A44;
constexpr std::size_t maxReportedCodes = 8;
// A note taken at 5000 ms counts up to and including 65000 ms on the fault clock.
constexpr std::int64_t faultNoteLifeMs = 60000;

// Guards the function in sink(), and is held while that function runs, so a sink must not report
// an error or replace itself.
std::mutex sinkMutex;

ErrorReportSink& sink()
{
    static ErrorReportSink installed;
    return installed;
}

struct ReportedCodes
{
    InheritingMutex mutex;
    std::set<std::int32_t> codes;
};

ReportedCodes& reportedCodes()
{
    static ReportedCodes reported;
    return reported;
}

std::int64_t hiResCounterMs()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}

// Atomic, because a test may swap the clock while other threads are reporting.
std::atomic<std::int64_t (*)()> faultClock { hiResCounterMs };

/** Takes the engine's fault note (always clearing it) and gives its detail when it is recent. */
std::string takeEngineFault()
{
    // Each exchange reads and clears in one step, so the note is used up even when it proves too
    // old below.
    const auto exitCode = lastEngineExit.exitCode.exchange (0);
    const auto notedMs = lastEngineExit.notedMs.exchange (0);
    if (notedMs == 0 || faultClock.load()() - notedMs > faultNoteLifeMs)
        return {};
    return engineFaultDetail ((std::uint32_t) exitCode);
}

/** True when the code is new and fewer than 8 codes came before it; it counts as reported then. */
bool firstReportOf (std::int32_t code)
{
    auto& reported = reportedCodes();
    const std::lock_guard<InheritingMutex> held (reported.mutex);
    // The check and the insert share one lock, so two threads with the same new code cannot both
    // get true. A code turned away by the limit is not stored.
    if (reported.codes.size() >= maxReportedCodes || reported.codes.count (code) != 0)
        return false;
    reported.codes.insert (code);
    return true;
}

bool crashReporterOn()
{
    const auto* hooks = installedCrashHooks;
    return hooks != nullptr && hooks->isEnabled != nullptr && hooks->isEnabled();
}

/** Hands the report to the crash reporter; true when it took it. */
bool reportThroughCrashReporter (const ErrorReport& report, const std::string& detail, const std::string& kind, const std::string& name)
{
    // The caller must have seen crashReporterOn() return true: neither the hooks nor isEnabled is
    // checked for null here.
    const auto* hooks = installedCrashHooks;
    // The device tags are set before errorDialog is called. Without a known device kind neither
    // tag is touched.
    if (! kind.empty())
        for (const auto& [key, value] : { std::pair<const char*, const std::string&> { "compute_device", kind }, { "compute_name", name } })
            if (hooks->setTag != nullptr && hooks->isEnabled())
                hooks->setTag (key, value.c_str());
    // Asked again, since the reporter may have been switched off after the caller's check.
    if (hooks->errorDialog == nullptr || ! hooks->isEnabled())
        return false;
    // The detail's key and value are both null or both set, never one alone.
    return hooks->errorDialog (report.code, report.place.c_str(), report.message.c_str(),
                               detail.empty() ? nullptr : "engine_fault", detail.empty() ? nullptr : detail.c_str());
}

void setTag (json::Value& event, const std::string& key, const std::string& value)
{
    // Changes an existing "tags" object only; an event without one stays as it is.
    for (auto& member : event.members)
        if (member.key == "tags" && member.value.isObject())
        {
            member.value.set (key, json::Value::makeString (value));
            return;
        }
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

std::string engineFaultDetail (std::uint32_t exitCode)
{
    static const std::pair<std::uint32_t, const char*> names[] = {
        { 0xC0000005u, "access_violation" }, { 0xC000001Du, "illegal_instruction" },
        { 0xC000008Cu, "array_bounds_exceeded" }, { 0xC0000094u, "int_divide_by_zero" },
        { 0xC0000095u, "int_overflow" }, { 0xC0000096u, "privileged_instruction" },
        { 0xC00000FDu, "stack_overflow" }, { 0xC0000374u, "heap_corruption" },
        { 0xC0000409u, "stack_buffer_overrun" },
    };
    char text[64];
    for (const auto& [code, name] : names)
        if (code == exitCode)
        {
            std::snprintf (text, sizeof (text), "%s (0x%08x)", name, exitCode);
            return text;
        }
    // The top four bits must be 0xC: 0xC0000006 gives "exception (0xc0000006)", while 139, a
    // signal death on Linux, gives an empty text.
    if ((exitCode >> 28) != 0xCu)
        return {};
    std::snprintf (text, sizeof (text), "exception (0x%08x)", exitCode);
    return text;
}

void reportErrorMessage (const juce::String& message, int place)
{
    if (message.isEmpty())
        return;
    const auto code = errorCodeOf (message);
    diag::logIntegers (messageSeenRecord, { code, place });
    if (code < 1)
        return;
    // Taken before the repeat check, so a repeated 104 clears the note as well.
    const auto detail = code == 104 ? takeEngineFault() : std::string();
    // From here on the code counts as reported, whether or not a route below accepts it.
    if (! firstReportOf (code))
    {
        diag::logIntegers (reportRecord, { code, crashReporterOn() ? 1 : 0, 0 });
        return;
    }

    ErrorReport report;
    report.code = code;
    report.place = errorPlaceText (place);
    report.message = message.toStdString();
    const auto device = deviceTags().copy();
    const auto kind = computeDeviceKind (device.name).toStdString();
    // The adapter is preferred as the name; the kind above still comes from the device name.
    const auto name = (device.adapter.isNotEmpty() ? device.adapter : device.name).toStdString();
    report.tags.emplace_back ("where", std::to_string (place));
    if (! detail.empty())
        report.tags.emplace_back ("engine_fault", detail);
    if (! kind.empty())
    {
        report.tags.emplace_back ("compute_device", kind);
        report.tags.emplace_back ("compute_name", name);
    }

    {
        // The block releases the mutex before the other routes run, so only a sink is called under
        // it.
        const std::lock_guard<std::mutex> held (sinkMutex);
        if (sink())
        {
            sink() (report);
            return;
        }
    }
    if (crashReporterOn())
    {
        // A refusal here is only logged; the report does not move on to the service's queue.
        const bool sent = reportThroughCrashReporter (report, detail, kind, name);
        diag::logIntegers (reportRecord, { code, 1, sent ? 1 : 0 });
        return;
    }

    auto service = TelemetryService::getShared();
    bool registered = false;
    {
        // Only the flag is read under stateLock, which is released before queueError is called.
        const std::lock_guard<InheritingMutex> held (service->stateLock);
        registered = service->registered;
    }
    if (registered)
        service->queueError (std::move (report));
    diag::logIntegers (reportRecord, { code, 0, registered ? 1 : 0 });
}

void addHostExeTag (json::Value& event, const std::string& hostPath)
{
    // Both separators count on every platform. Without one the whole text is the name.
    const auto slash = hostPath.find_last_of ("/\\");
    const auto name = sanitizeTagValue (slash == std::string::npos ? hostPath : hostPath.substr (slash + 1));
    if (! name.empty())
        setTag (event, "host_exe", name);
}

void addSourceCommitTag (json::Value& event, const std::string& commit)
{
    setTag (event, "source_commit", normalizeCommit (commit));
}

void setErrorReportSinkForTesting (ErrorReportSink replacement)
{
    // Waits for a sink call in progress, so the old function is no longer running once this
    // returns.
    const std::lock_guard<std::mutex> held (sinkMutex);
    sink() = std::move (replacement);
}

void resetReportedCodesForTesting()
{
    auto& reported = reportedCodes();
    const std::lock_guard<InheritingMutex> held (reported.mutex);
    reported.codes.clear();
}

void setFaultClockForTesting (std::int64_t (*clock)())
{
    faultClock = clock != nullptr ? clock : hiResCounterMs;
}

} // namespace rev::telem
