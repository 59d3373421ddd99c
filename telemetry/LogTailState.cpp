#include "telemetry/LogTailState.h"

#include "telemetry/DeadSessionContext.h"
#include "telemetry/LogTail.h"
#include "telemetry/UserPaths.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace rev::telem
{

namespace
{
constexpr std::int64_t staleAfterMs = 60000;
constexpr std::int64_t maxBreadcrumbFileBytes = 655360;
constexpr std::size_t maxLogAttachmentBytes = 163840;

/** The whole file, or the empty text when it cannot be read. */
std::string readWhole (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    if (! stream)
        return {};
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::int64_t trimmedLength (const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhiteSpace (text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace (text[end - 1]))
        --end;
    return static_cast<std::int64_t> (end - begin);
}
} // namespace

bool isLogFile (const std::string& logPath)
{
    struct stat info {};
    return ! logPath.empty() && ::stat (logPath.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode);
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

void inspectLogTail (LogTailState& state, const juce::var& marker, const std::string& logPath)
{
    state = {};
    const auto beatMs = markerInt64 (marker, "beatMs");
    if (! isLogFile (logPath))
        return;

    state.bytes = trimmedLength (filterLogLines (readWhole (logPath)));
    struct stat info {};
    const auto mtimeMs = ::stat (logPath.c_str(), &info) == 0
        ? static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000
        : std::int64_t { 0 };
    if (beatMs > 0 && mtimeMs > 0)
        state.ageMs = std::max<std::int64_t> (beatMs - mtimeMs, 0);

    if (state.bytes < 1)
        state.status = LogTailState::empty;
    else if (beatMs > 0 && mtimeMs != 0 && beatMs - mtimeMs > staleAfterMs)
        state.status = LogTailState::stale;
    else
        state.status = LogTailState::present;
}

void addLogTailFields (json::Value& event, const LogTailState& state)
{
    if (! event.isObject())
        return;
    for (auto& member : event.members)
    {
        if (member.key == "tags" && member.value.isObject())
            member.value.set ("log_tail", json::Value::makeString (logTailStatusText (state.status)));
        if (member.key == "extra" && member.value.isObject())
        {
            member.value.set ("log_tail_bytes", int64Value (state.bytes));
            member.value.set ("log_tail_age_seconds", int64Value (state.ageMs / 1000));
        }
    }
}

void addBreadcrumbsFromLogFile (json::Value& event, const std::string& logPath)
{
    if (! event.isObject() || ! isLogFile (logPath))
        return;
    struct stat info {};
    if (::stat (logPath.c_str(), &info) == 0 && static_cast<std::int64_t> (info.st_size) > maxBreadcrumbFileBytes)
        return;
    event.set ("breadcrumbs", breadcrumbsFromLog (filterLogLines (readWhole (logPath))));
}

void makeLogAttachment (Attachment& attachment, const std::string& logPath)
{
    auto text = scrubUserPaths (filterLogLines (readWhole (logPath)));
    text.resize (std::min (text.size(), maxLogAttachmentBytes));
    attachment = { "sonavel_log.txt", std::move (text), "event.attachment", "text/plain" };
}

} // namespace rev::telem
