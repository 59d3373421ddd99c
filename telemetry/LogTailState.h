#pragma once

#include "telemetry/Attachment.h"
#include "telemetry/JsonValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace rev::telem
{

/** The verdict on a dead session's log tail file, and the finishing steps that read that file into
    an event: the log-tail fields, the breadcrumbs and the log attachment. Files only; telemetry
    thread. */
struct LogTailState
{
    enum Status : int { present = 0, missing = 1, empty = 2, stale = 3 };

    int status = missing;
    std::int64_t bytes = 0;  // UTF-8 bytes of the filtered, trimmed text
    std::int64_t ageMs = 0;  // how long before the last heartbeat the file was last written (0: unknown)
};

/** A dead session's log tail file, read once for all the finishing steps: a regular file only, never
    through a link, and at most the log tail's budget (platform::ownpaths::logTail) of it (a longer file is not one the service
    wrote, and gives its first bytes). */
struct LogTailFile
{
    bool present = false;          // a regular file was read
    std::string lines;             // its lines as the log's filter keeps them (filterLogLines)
    std::int64_t fileBytes = 0;    // its whole size
    std::int64_t modifiedMs = 0;   // ms since the epoch
};

/** Reads the file at `logPath`; not present when the path is empty, names nothing, or names a link,
    a folder or anything else that is not a regular file. */
LogTailFile readLogTailFile (const std::string& logPath);

/** "present", "missing", "empty" or "stale"; "missing" for any other number. */
std::string logTailStatusText (int status);

/** Judges the log tail file against the marker's "beatMs": missing when it is not present, empty
    when nothing is left after filtering, stale when it was last written more than 60000 ms before
    the last heartbeat, else present. */
void inspectLogTail (LogTailState& state, const juce::var& marker, const LogTailFile& log);
void inspectLogTail (LogTailState& state, const juce::var& marker, const std::string& logPath);

/** Sets the tag "log_tail" and the extra values "log_tail_bytes" and "log_tail_age_seconds" of
    `event`, each where its object is one. */
void addLogTailFields (json::Value& event, const LogTailState& state);

/** Sets "breadcrumbs" of `event` from the filtered file, unless the file is not present or larger
    than 655360 bytes. */
void addBreadcrumbsFromLogFile (json::Value& event, const LogTailFile& log);
void addBreadcrumbsFromLogFile (json::Value& event, const std::string& logPath);

/** "sonavel_log.txt": the first 163840 bytes of the filtered, scrubbed file text (no data when the
    file is not present). */
void makeLogAttachment (Attachment& attachment, const LogTailFile& log);
void makeLogAttachment (Attachment& attachment, const std::string& logPath);

} // namespace rev::telem
