#pragma once

#include "telemetry/MinidumpInfo.h"

#include <cstdint>
#include <string>
#include <string_view>

/** How a crash record on disk is tied to a dead session: the session's time window and process
    identity, the same facts read from a record, the match between them and the key under which a
    reported record is remembered. Pure functions; any thread. */
namespace rev::telem
{
struct IpsReport;
}

namespace rev::telem::law
{

/** The instants that can hold a dead session's crash, ms since the epoch, both ends inclusive. */
struct Window
{
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    bool holds (std::int64_t timeMs) const { return startMs <= timeMs && timeMs <= endMs; }
};

/** The dead session's process, from its marker's "pid", "launchMs" and "startMs" (0 or less:
    unknown). */
struct SessionIdentity
{
    std::int64_t pid = 0;
    std::int64_t launchMs = 0;      // ms since the epoch
    std::int64_t startMs = 0;       // ms since the epoch
};

/** The same facts as one crash record names them (0: unknown). */
struct RecordIds
{
    std::int64_t pid = 0;
    std::int64_t launchMs = 0;      // ms since the epoch
    std::int64_t crashMs = 0;       // ms since the epoch
};

/** How a record was tied to a session: 0 none, 1 "pid" (same process, launch times within 2000 ms
    when both are known), 2 "launch" (pids not both known, launch times within 2000 ms), 3 "time"
    (only the session's start is known). A record that crashed more than 2000 ms before the session
    started, or (with the session's launch unknown) was launched more than 2000 ms after it started,
    never matches. */
int matchSession (const SessionIdentity& session, const RecordIds& record);

/** What a crash record says of its process. `crashMs` is always `timeMs`. A name ending in ".ips"
    (any case) is read as an OS crash report: its "pid" and "procLaunch" when it parses. Any other
    name: the pid in the last bracket pair of the first line holding "Process:" (from there to the
    line's end), when 1 to 11 decimal digits stand between the brackets. */
RecordIds recordIds (std::string_view fileName, std::string_view text, std::int64_t timeMs);

/** The same for an ".ips" report already parsed: its pid and launch time when it parsed. */
RecordIds recordIds (const IpsReport& report, std::int64_t timeMs);

/** What a minidump says of its process: its misc-info pid and creation time (in ms) and its time
    stamp (in ms) as the crash time. */
RecordIds recordIds (const MinidumpInfo& dump);

/** Whether a text names the product: it contains "Sonavel" or "com.quorvanelabs.sonavel"
    (case-sensitive). */
bool textNamesProduct (std::string_view text);

/** The sent-records key of a record: `fileName` + "|0|" + the time in decimal. */
std::string recordKey (std::string_view fileName, std::int64_t timeMs);

/** Whether `key` is one of the lines of `sentRecords` (split at line feeds; one carriage return at
    a line's end is ignored). */
bool isSentRecord (std::string_view sentRecords, std::string_view key);

/** Whether a file name ends in ".ips", in any letter case. */
bool isIpsName (std::string_view fileName);

} // namespace rev::telem::law
