#pragma once

#include "telemetry/JsonValue.h"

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
    /** Extra tags in insertion order: "where" (the place number in decimal), then "engine_fault"
        when the engine's fault is known, then "compute_device" and "compute_name" when the device
        kind is. */
    std::vector<std::pair<std::string, std::string>> tags;
};

/** Where a message was shown: 1 "Processing", 2 "Room browser", 3 "Export", 4 "EQ presets",
    5 "Settings", 6 "Room", any other number "Notice". */
std::string errorPlaceText (int place);

/** Reports an error message the user sees, shown at `place` (see errorPlaceText). Logs record 0x0703
    (code, place) for every non-empty message; a message without an error number ends there. Each
    code is reported once per process and 8 codes at most: through the crash reporter when it runs,
    else into the error queue of the registered telemetry service; record 0x0A44 (code, crash
    reporter on, handed over) says what happened. Never waits for sending. Any thread, several at
    once. */
void reportErrorMessage (const juce::String& message, int place);

/** The detail of an engine fault from the engine's exit code: "access_violation (0xc0000005)" and
    the other named exception codes, "exception (0x%08x)" for any other code of the 0xC... range,
    else empty. (On Linux a signal death is 128 + the signal, which is no exception code.) */
std::string engineFaultDetail (std::uint32_t exitCode);

/** Sets the tag "host_exe" of `event` (when its "tags" is an object) to the cleaned file name of
    `hostPath`, unless that is empty. */
void addHostExeTag (json::Value& event, const std::string& hostPath);

/** Sets the tag "source_commit" of `event` (when its "tags" is an object) to the normalised commit. */
void addSourceCommitTag (json::Value& event, const std::string& commit);

/** Seam for tests: receives each report at once, on the reporting thread, in place of both routes.
    An empty function restores them. */
using ErrorReportSink = std::function<void (const ErrorReport&)>;
void setErrorReportSinkForTesting (ErrorReportSink sink);

/** Seams for tests: forgets the codes reported so far, and replaces the millisecond counter that
    ages the engine's fault note (nullptr restores it). */
void resetReportedCodesForTesting();
void setFaultClockForTesting (std::int64_t (*clock)());

} // namespace rev::telem
