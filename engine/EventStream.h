#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine
{

struct ProgressPlan;

/** The engine's JSON event lines on standard output: one object a line, written whole and flushed
    at once so that the application sees each event as it happens. Main thread only; the writers
    take no lock.

    Numbers are printed in fixed notation with "." whatever the locale. A value that is not finite
    would print as "nan" or "inf", which is not JSON: such values are written as 0 instead. */

/** The text between the quotes of a JSON string: quote, backslash, line feed and tab get their two-
    character escapes, other control bytes \u00XX, every other byte (UTF-8 included) passes. */
std::string jsonEscape (std::string_view text);

/** Writes `line`, a line feed, and flushes. The line must not contain a line feed. */
void emitEvent (std::string_view line);

/** Sends every event line to `sink` instead of standard output (an empty function restores it). */
void setEventSinkForTesting (std::function<void (std::string_view)> sink);

void emitLog (const std::string& message);

/** The "device" event of a network that was just built. */
void emitDeviceEvent (const std::string& name, const std::string& adapter, bool gpu);

template <typename Network>
void emitDeviceEvent (const Network& network)
{
    emitDeviceEvent (network.deviceName(), network.adapterName(), network.onGpu());
}

/** Writes a "progress" event for `stage` unless it is throttled (overall rose by at most 0.0005 and
    at most 0.2 s passed since the last line) and `force` is false. Stages the plan does not know
    are ignored. Updates the plan's throttle state when a line is written. */
void emitProgress (ProgressPlan& plan, const std::string& stage, double fraction, bool force);

/** The two forms of the "error" event. */
std::string errorEventLine (const std::string& message);
std::string deviceErrorEventLine (const std::string& message, const std::string& name,
                                  const std::string& adapter);

/** A number in fixed notation with `decimals` decimals; 0 stands in for a value that is not finite. */
std::string fixedNumber (double value, int decimals);

} // namespace engine
