#pragma once

#include "telemetry/FoundRecord.h"
#include "telemetry/JsonValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/** What the events about a dead session read from its marker: whether it was the standalone program,
    its release, its teardown and main-thread stall, and the session context that becomes an event's
    "extra" object. Every marker value has a default (empty text, 0, false) when its key is absent or
    the marker is no object. Pure functions; telemetry thread. */
namespace rev::telem
{

/** A marker's bytes as the dead-session scan judges them: the JSON object they hold when its
    "beatMs" is an integer (see markerInteger) after 1970 and at most a day ahead of `nowMs`, and its
    "startMs" is 0 (unknown, or absent) or in that range too. Void for anything else, which the scan
    deletes: no JSON, no object, times no session can have written. */
juce::var readMarker (std::string_view bytes, std::int64_t nowMs);

/** The marker's "logFile" when it is the log tail this marker's session wrote: "log-" + the id of
    `markerName` ("marker-" + id + ".json") directly inside `telemetryFolder`. Else empty: the scan
    deletes and attaches that file, so a marker may never name another one ("install-id", another
    session's log, a file elsewhere). */
std::string markerLogPath (const juce::var& marker, const std::string& markerName, const std::string& telemetryFolder);

/** Whether the marker's "format" is exactly "Standalone" (the session ran in this program's own
    process); any other text, the empty one included, marks a plug-in inside a host. */
bool isStandaloneMarker (const juce::var& marker);

/** "sonavel@" followed by the marker's "version": the stored "releasePrefix" is never trusted. */
std::string markerRelease (const juce::var& marker);

/** The marker's "teardownMs" (0 when the session never began its teardown). */
std::int64_t markerTeardownMs (const juce::var& marker);

/** The marker's "sourceCommit" as stored. */
std::string markerSourceCommit (const juce::var& marker);

/** Adds "main_thread_stalled_s" (whole seconds) and "telemetry_outlived_main_thread" ("yes" from
    10000 ms, else "no") to `tags`; only "telemetry_outlived_main_thread" "unknown" when the marker
    has no "mainThreadStallMs". */
void addMainThreadStallTags (json::Value& tags, const juce::var& marker);

/** A new object in `context`: "session_start", "last_heartbeat", "session_seconds", "plugin_format",
    "host", "crash_sdk", "crash_record", then "crash_record_file" (scrubbed), "crash_time",
    "crash_record_match", "teardown_started", "main_thread_stalled_seconds" and "main_thread_last_ran"
    each only when there is something to say. */
void buildSessionContext (json::Value& context, const juce::var& marker, const FoundRecord& record);

/** "os-ips", "os-crash-report", "windows-error-report", "host-minidump", "standalone-sdk-minidump"
    for kinds 1 to 5; "none" for every other number. */
std::string crashRecordKindText (int kind);

/** "pid", "launch", "time" for matches 1 to 3; "none" for every other number. */
std::string crashRecordMatchText (int match);

/** The marker's text value, empty when absent. */
std::string markerText (const juce::var& marker, const char* key);

/** The marker's number `key`: 0 when absent, the value when it is a JSON integer of at most 2^53 in
    magnitude, nothing when it is anything else (a fraction, an exponent, text, a larger integer).
    Sums and differences of two such values never overflow. */
std::optional<std::int64_t> markerInteger (const juce::var& marker, const char* key);

/** markerInteger, with 0 where it gives nothing. */
std::int64_t markerInt64 (const juce::var& marker, const char* key);

bool markerHas (const juce::var& marker, const char* key);

/** A JSON number member value of `value`. */
json::Value int64Value (std::int64_t value);

} // namespace rev::telem
