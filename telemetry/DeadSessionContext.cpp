/*
 * Reads a JSON marker describing a session and turns it into context fields and tags for a report.
 * readMarker is the gate: it gives a void value unless the bytes parse to an object with
 * believable times. The small readers then fetch single properties, with an empty string or 0 for
 * what is missing, and buildSessionContext joins them with the crash record that was found. No
 * state is kept between calls.
 */
#include "telemetry/DeadSessionContext.h"

#include "app/OutsideJson.h"
#include "app/OutsideNumber.h"
#include "telemetry/TimeText.h"
#include "telemetry/UserPaths.h"

#include <filesystem>
#include <limits>

namespace rev::telem
{

namespace
{
constexpr const char* releasePrefix = "sonavel@";
constexpr std::int64_t outlivedMainThreadMs = 10000;
// 2 to the 53rd: up to here a double holds each integer exactly. markerInteger refuses what lies
// beyond it on either side.
constexpr std::int64_t largestMarkerInteger = std::int64_t (1) << 53;
constexpr std::int64_t latestFutureBeatMs = 86400000; // a clock set back by up to a day

// A missing beatMs reads as 0 and fails, since it must be above 0, while a missing startMs reads
// as 0 and passes. A value that is not an integer fails for either.
bool hasPlausibleTimes (const juce::var& marker, std::int64_t now)
{
    const auto beatMs = markerInteger (marker, "beatMs");
    const auto startMs = markerInteger (marker, "startMs");
    const auto latest = now + latestFutureBeatMs;
    return beatMs && startMs && *beatMs > 0 && *beatMs <= latest && *startMs >= 0 && *startMs <= latest;
}
} // namespace

juce::var readMarker (std::string_view bytes, std::int64_t nowMs)
{
    // JUCE takes the length as an int, so a larger size has to be refused before the cast.
    if (bytes.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return {};
    const auto marker = OutsideJson::parse (juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size())));
    if (marker.getDynamicObject() == nullptr || ! hasPlausibleTimes (marker, nowMs))
        return {};
    return marker;
}

// Rebuilds the log's path from the marker's file name and only checks that "logFile" agrees:
// "marker-ab12.json" allows just "log-ab12.txt" in the telemetry folder. Empty when the name has
// another form or the paths differ.
std::string markerLogPath (const juce::var& marker, const std::string& markerName, const std::string& telemetryFolder)
{
    constexpr std::string_view prefix = "marker-", suffix = ".json";
    // Prefix and suffix take 12 characters, so a name of that length or less has no id between
    // them.
    if (markerName.size() <= prefix.size() + suffix.size() || markerName.compare (0, prefix.size(), prefix) != 0
        || markerName.compare (markerName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const auto id = markerName.substr (prefix.size(), markerName.size() - prefix.size() - suffix.size());
    const auto expected = std::filesystem::path (telemetryFolder) / ("log-" + id + ".txt");
    const std::filesystem::path log (markerText (marker, "logFile"));
    // Compares the paths as text after folding "." and ".." parts; the disk is not consulted.
    if (log.lexically_normal() != expected.lexically_normal())
        return {};
    return expected.string();
}

std::string markerText (const juce::var& marker, const char* key)
{
    return marker.getProperty (key, juce::String()).toString().toStdString();
}

// Keeps absent and unusable apart: a missing or void property gives 0, one of another type (a
// double, a string) or out of range gives nullopt.
std::optional<std::int64_t> markerInteger (const juce::var& marker, const char* key)
{
    if (! markerHas (marker, key))
        return 0;
    const auto value = marker.getProperty (key, {});
    if (! value.isInt() && ! value.isInt64())
        return std::nullopt;
    const auto number = static_cast<juce::int64> (value);
    if (number < -largestMarkerInteger || number > largestMarkerInteger)
        return std::nullopt;
    return number;
}

std::int64_t markerInt64 (const juce::var& marker, const char* key)
{
    // Here absent and unusable both become 0, so a caller that must tell a real 0 apart asks
    // markerHas first.
    return markerInteger (marker, key).value_or (0);
}

bool markerHas (const juce::var& marker, const char* key)
{
    const auto* object = marker.getDynamicObject();
    return object != nullptr && object->hasProperty (key) && ! object->getProperty (key).isVoid();
}

json::Value int64Value (std::int64_t value)
{
    // Passed on as decimal digits, so the value does not go through a double here.
    return json::Value::makeNumber (std::to_string (value));
}

bool isStandaloneMarker (const juce::var& marker)
{
    return markerText (marker, "format") == "Standalone";
}

std::string markerRelease (const juce::var& marker)
{
    return releasePrefix + markerText (marker, "version");
}

std::int64_t markerTeardownMs (const juce::var& marker)
{
    return markerInt64 (marker, "teardownMs");
}

std::string markerSourceCommit (const juce::var& marker)
{
    return markerText (marker, "sourceCommit");
}

void addMainThreadStallTags (json::Value& tags, const juce::var& marker)
{
    // A marker without the measurement is reported as "unknown" and gets no seconds tag, which
    // keeps it apart from a measured stall of 0.
    if (! markerHas (marker, "mainThreadStallMs"))
    {
        tags.set ("telemetry_outlived_main_thread", json::Value::makeString ("unknown"));
        return;
    }
    const auto stallMs = markerInt64 (marker, "mainThreadStallMs");
    // Seconds are cut, but the limit is tested in milliseconds: 10500 gives "10" and "yes", 9999
    // gives "9" and "no".
    tags.set ("main_thread_stalled_s", json::Value::makeString (std::to_string (stallMs / 1000)));
    tags.set ("telemetry_outlived_main_thread", json::Value::makeString (stallMs >= outlivedMainThreadMs ? "yes" : "no"));
}

std::string crashRecordKindText (int kind)
{
    switch (kind)
    {
        case FoundRecord::osIps: return "os-ips";
        case FoundRecord::osCrashReport: return "os-crash-report";
        case FoundRecord::windowsErrorReport: return "windows-error-report";
        case FoundRecord::hostMinidump: return "host-minidump";
        case FoundRecord::standaloneSdkMinidump: return "standalone-sdk-minidump";
        // A kind without its own case also ends up as "none".
        default: return "none";
    }
}

std::string crashRecordMatchText (int match)
{
    switch (match)
    {
        case 1: return "pid";
        case 2: return "launch";
        case 3: return "time";
        default: return "none";
    }
}

void buildSessionContext (json::Value& context, const juce::var& marker, const FoundRecord& record)
{
    const auto startMs = markerInt64 (marker, "startMs");
    const auto beatMs = markerInt64 (marker, "beatMs");
    const auto teardownMs = markerInt64 (marker, "teardownMs");
    const auto mainThreadMs = markerInt64 (marker, "mainThreadMs");
    const auto text = [] (std::string bytes) { return json::Value::makeString (std::move (bytes)); };

    // Replaces whatever the caller's value held before. Fields that may be unknown are left out
    // below instead of being written as the time 0.
    context = json::Value::makeObject();
    context.set ("session_start", text (isoTimeText (startMs)));
    context.set ("last_heartbeat", text (isoTimeText (beatMs)));
    // Whole seconds, the rest cut: a start of 1000 and a beat of 4999 give 3.
    context.set ("session_seconds", int64Value ((beatMs - startMs) / 1000));
    context.set ("plugin_format", text (markerText (marker, "format")));
    context.set ("host", text (markerText (marker, "host")));
    context.set ("crash_sdk", json::Value::makeBoolean (OutsideNumber::toBool (marker.getProperty ("crashSdk", juce::var()), false)));
    context.set ("crash_record", text (crashRecordKindText (record.kind)));
    // The record's path goes through scrubUserPaths before it enters the context.
    if (! record.file.empty())
        context.set ("crash_record_file", text (scrubUserPaths (record.file)));
    if (record.timeMs > 0)
        context.set ("crash_time", text (isoTimeText (record.timeMs)));
    if (record.kind != FoundRecord::none)
        context.set ("crash_record_match", text (crashRecordMatchText (record.match)));
    if (teardownMs > 0)
        context.set ("teardown_started", text (isoTimeText (teardownMs)));
    // Tests for presence, not for a value above 0, so a measured stall of 0 is still written,
    // unlike the teardown and last-run times.
    if (markerHas (marker, "mainThreadStallMs"))
        context.set ("main_thread_stalled_seconds", int64Value (markerInt64 (marker, "mainThreadStallMs") / 1000));
    if (mainThreadMs > 0)
        context.set ("main_thread_last_ran", text (isoTimeText (mainThreadMs)));
}

} // namespace rev::telem
