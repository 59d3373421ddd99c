/*
 * Reads a log tail file into a LogTailFile and derives a status, event fields, breadcrumbs and an
 * attachment from it. The overloads that take a path read the file anew on each call, so a caller
 * that needs several results reads once and passes the LogTailFile to each step. inspectLogTail
 * has to fill the state before addLogTailFields writes it into an event.
 */
#include "telemetry/LogTailState.h"

#include "telemetry/DeadSessionContext.h"
#include "telemetry/LogTail.h"
#include "telemetry/UserPaths.h"

#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <algorithm>

namespace rev::telem
{

namespace
{
constexpr std::int64_t staleAfterMs = 60000;
constexpr std::int64_t maxBreadcrumbFileBytes = platform::ownpaths::logTail.rule.maxBytes;
constexpr std::size_t maxLogAttachmentBytes = 163840;

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::int64_t trimmedLength (const std::string& text)
{
    // Measures between two indexes without copying the text. In a text of white space alone the
    // first loop reaches the end, and the length is 0.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhiteSpace (text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace (text[end - 1]))
        --end;
    return static_cast<std::int64_t> (end - begin);
}
} // namespace

LogTailFile readLogTailFile (const std::string& logPath)
{
    if (logPath.empty())
        return {};
    // The tail lies in the telemetry folder: that folder and the file are taken as themselves, the
    // folder that holds them as it is named.
    const std::filesystem::path file (logPath);
    const auto& rule = platform::ownpaths::logTail;
    // The path is split two levels up: "/a/b/c.txt" is read as "b/c.txt" inside "/a".
    auto read = platform::OwnFolder::readFile (file.parent_path().parent_path(), file.parent_path().filename() / file.filename(),
                                               rule.rule, rule.longer);
    if (! read.wasRead())
        return {};
    // `fileBytes` is the size of the whole file, even when `lines` comes from its first part only,
    // so later size checks see the real length.
    return { true, filterLogLines (read.bytes), read.fileBytes, read.modifiedMs };
}

std::string logTailStatusText (int status)
{
    switch (status)
    {
        case LogTailState::present: return "present";
        case LogTailState::empty: return "empty";
        case LogTailState::stale: return "stale";
        default: return "missing";
    }
}

void inspectLogTail (LogTailState& state, const juce::var& marker, const LogTailFile& log)
{
    // The reset sets the status to missing, which is what the early return below leaves behind.
    state = {};
    const auto beatMs = markerInt64 (marker, "beatMs");
    if (! log.present)
        return;

    state.bytes = trimmedLength (log.lines);
    const auto mtimeMs = log.modifiedMs;
    // The age needs both times and is held at 0 when the file was written after the last
    // heartbeat.
    if (beatMs > 0 && mtimeMs > 0)
        state.ageMs = std::max<std::int64_t> (beatMs - mtimeMs, 0);

    // Content is judged before age, so an old file with nothing in it is empty, not stale. With a
    // heartbeat at 100000 and a last write at 30000 the gap is 70000, which makes a file with text
    // stale.
    if (state.bytes < 1)
        state.status = LogTailState::empty;
    else if (beatMs > 0 && mtimeMs != 0 && beatMs - mtimeMs > staleAfterMs)
        state.status = LogTailState::stale;
    else
        state.status = LogTailState::present;
}

void inspectLogTail (LogTailState& state, const juce::var& marker, const std::string& logPath)
{
    inspectLogTail (state, marker, readLogTailFile (logPath));
}

void addLogTailFields (json::Value& event, const LogTailState& state)
{
    if (! event.isObject())
        return;
    // Goes through all members, so duplicate "tags" or "extra" objects are each updated. set
    // changes only the nested object, so this loop's iterators stay valid.
    for (auto& member : event.members)
    {
        if (member.key == "tags" && member.value.isObject())
            member.value.set ("log_tail", json::Value::makeString (logTailStatusText (state.status)));
        if (member.key == "extra" && member.value.isObject())
        {
            member.value.set ("log_tail_bytes", int64Value (state.bytes));
            // Whole seconds, rounded down: 70999 ms gives 70.
            member.value.set ("log_tail_age_seconds", int64Value (state.ageMs / 1000));
        }
    }
}

void addBreadcrumbsFromLogFile (json::Value& event, const LogTailFile& log)
{
    if (! event.isObject() || ! log.present || log.fileBytes > maxBreadcrumbFileBytes)
        return;
    event.set ("breadcrumbs", breadcrumbsFromLog (log.lines));
}

void addBreadcrumbsFromLogFile (json::Value& event, const std::string& logPath)
{
    addBreadcrumbsFromLogFile (event, readLogTailFile (logPath));
}

void makeLogAttachment (Attachment& attachment, const LogTailFile& log)
{
    // Scrubbing comes before the cut, so the limit holds for the scrubbed text whatever its
    // length.
    auto text = scrubUserPaths (log.lines);
    // Without the minimum, resize would pad a shorter text with null bytes up to the limit.
    text.resize (std::min (text.size(), maxLogAttachmentBytes));
    attachment = { "sonavel_log.txt", std::move (text), "event.attachment", "text/plain" };
}

void makeLogAttachment (Attachment& attachment, const std::string& logPath)
{
    makeLogAttachment (attachment, readLogTailFile (logPath));
}

} // namespace rev::telem
