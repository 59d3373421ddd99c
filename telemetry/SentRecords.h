#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/** The list "sent-records.txt" of the telemetry folder: one key a line (line feeds; one carriage
    return at a line's end is ignored; empty lines are skipped), at most 256 keys, the newest last.
    It remembers the crash records (law::recordKey) and the dead sessions (sessionKey) that were
    reported, so that no process of the product reports either twice. Pure functions; any thread.
    Reading and rewriting the file is the service's (TelemetryService::recordSentKey). */
namespace rev::telem
{

/** The most keys the list keeps. */
constexpr int maxSentRecords = 256;

/** The key of a dead session reported without a crash record: "session " + the marker's file name +
    " " + its "startMs" in decimal. */
std::string sessionKey (std::string_view markerFileName, std::int64_t startMs);

/** Whether one of the lines of `text` equals `key` exactly. */
bool hasLine (std::string_view text, std::string_view key);

/** The newest maxSentRecords - 1 non-empty lines of `old` in their order, each ended by a line feed,
    then `key` and a line feed. */
std::string appendSentRecord (std::string_view old, std::string_view key);

} // namespace rev::telem
