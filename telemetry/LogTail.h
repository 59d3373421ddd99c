#pragma once

#include "app/DiagnosticLog.h"
#include "telemetry/JsonValue.h"

#include <string>
#include <string_view>

/** What the telemetry draws from the diagnostic log: the log tail of this process, the filter that
    drops lines of no interest and the breadcrumbs made from log lines. */
namespace rev::telem
{

constexpr std::size_t logTailBytes = 163744;
constexpr std::size_t logTailKeptReserveBytes = 81920;
constexpr std::uint16_t logTailSummaryCode = 0x0A43;
constexpr std::size_t maxBreadcrumbs = 100;

/** The log tail of this process: the newest recent lines within 163744 bytes less a reserve for the
    kept lines (min(kept total, 80 KiB)); before them, when some kept lines are older than the tail,
    those lines (within the reserve, oldest first) and a summary line "D 0x0A43 <kept> <tail>" with
    the oldest tail line's time prefix. Holds the log's memory mutex while it measures and copies, so
    writers on other threads wait for the copy; any thread. */
std::string logTailText();

/** logTailText of a memory the caller holds still (under memoryMutex, or a copy). */
std::string logTailOf (const diag::LogMemory& memory);

/** `text` without the lines whose message (after the first two blanks, or the whole line) begins
    with "L 0x" or "W 0x". Lines end at "\n", "\r" or "\r\n"; the kept lines are joined with "\n", and
    a text that ended with a line end still ends with one. Any thread. */
std::string filterLogLines (std::string_view text);

/** {"values": [...]}: one crumb for each of the newest log lines that carry one (not empty, not of
    code 0x030B), at most 100, oldest first. Each crumb is {"type": "default", "category": "log",
    "level": "info", "message": the scrubbed message}, plus "timestamp" (isoTimeText) when the line's
    local time prefix reads. Any thread. */
json::Value breadcrumbsFromLog (std::string_view text);

} // namespace rev::telem
