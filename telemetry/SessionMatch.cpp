/*
 * Ties a crash record to a dead session by elimination: both sides become small sets of ids, where
 * 0 means unknown, and a fact rules a pair out when it is known and contradicts. recordIds builds
 * the record's side from an OS report, a plain text or a minidump; matchSession then applies the
 * time limits, the pids and the launch times, and what could be compared decides the kind of
 * match. Nothing is stored between calls.
 */
#include "telemetry/SessionMatch.h"

#include "telemetry/IpsReport.h"
#include "telemetry/SentRecords.h"

#include <cstdlib>

namespace rev::telem::law
{
namespace
{
    constexpr std::int64_t slackMs = 2000;
    // At a distance of 12 there are 11 digits between the brackets, which an std::int64_t holds
    // without overflow.
    constexpr std::size_t maxBracketDistance = 12;

    bool known (std::int64_t value) { return value > 0; }

    bool allDigits (std::string_view text)
    {
        for (auto c : text)
            if (c < '0' || c > '9')
                return false;
        return ! text.empty();
    }

    /** The pid between the last "[" and the last "]" of the first "Process:" line, or 0. */
    std::int64_t processLinePid (std::string_view text)
    {
        const auto start = text.find ("Process:");
        if (start == std::string_view::npos)
            return 0;
        auto line = text.substr (start);
        line = line.substr (0, line.find ('\n'));
        const auto open = line.rfind ('[');
        const auto close = line.rfind (']');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open
            || close - open > maxBracketDistance)
            return 0;
        const auto digits = line.substr (open + 1, close - open - 1);
        if (! allDigits (digits))
            return 0;
        std::int64_t pid = 0;
        for (auto c : digits)
            pid = pid * 10 + (c - '0');
        return pid;
    }
} // namespace

int matchSession (const SessionIdentity& session, const RecordIds& record)
{
    if (known (session.startMs))
    {
        if (known (record.crashMs) && record.crashMs < session.startMs - slackMs)
            return 0;
        // Needed just when the session's launch time is unknown; a known one is compared directly
        // further down. With a start of 10000, a process launched at 12001 is too late and one at
        // 12000 passes.
        if (! known (session.launchMs) && known (record.launchMs) && record.launchMs > session.startMs + slackMs)
            return 0;
    }
    const bool bothPids = known (session.pid) && known (record.pid);
    if (bothPids && session.pid != record.pid)
        return 0;
    if (known (session.launchMs) && known (record.launchMs))
    {
        if (std::llabs (session.launchMs - record.launchMs) > slackMs)
            return 0;
        return bothPids ? 1 : 2;
    }
    if (bothPids)
        return 1;
    // Neither pids nor launch times could be compared, so the crash time test above is the sole
    // evidence; a record without a crash time gets 3 as well.
    return known (session.startMs) ? 3 : 0;
}

RecordIds recordIds (std::string_view fileName, std::string_view text, std::int64_t timeMs)
{
    if (isIpsName (fileName))
        return recordIds (parseIpsReport (text.data(), text.size()), timeMs);
    RecordIds ids;
    ids.crashMs = timeMs;
    ids.pid = processLinePid (text);
    return ids;
}

RecordIds recordIds (const IpsReport& report, std::int64_t timeMs)
{
    RecordIds ids;
    ids.crashMs = timeMs;
    if (report.ok)
    {
        ids.pid = report.pid;
        ids.launchMs = report.launchMs;
    }
    return ids;
}

RecordIds recordIds (const MinidumpInfo& dump)
{
    RecordIds ids;
    ids.pid = dump.pid;
    // Widened before multiplying, since 1700000000 s gives 1700000000000 ms, beyond 32 bits; 0
    // stays 0, unknown.
    ids.launchMs = std::int64_t { dump.processCreateTime } * 1000;
    ids.crashMs = std::int64_t { dump.timeDateStamp } * 1000;
    return ids;
}

bool textNamesProduct (std::string_view text)
{
    return text.find ("Sonavel") != std::string_view::npos
        || text.find ("com.quorvanelabs.sonavel") != std::string_view::npos;
}

std::string recordKey (std::string_view fileName, std::int64_t timeMs)
{
    std::string key (fileName);
    key += "|0|";
    key += std::to_string (timeMs);
    return key;
}

bool isSentRecord (std::string_view sentRecords, std::string_view key)
{
    return hasLine (sentRecords, key);
}

bool isIpsName (std::string_view fileName)
{
    if (fileName.size() < 4)
        return false;
    const auto tail = fileName.substr (fileName.size() - 4);
    // Setting bit 0x20 turns 'I' (0x49) into 'i' (0x69), so ".IPS" passes too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'i' && (tail[2] | 0x20) == 'p' && (tail[3] | 0x20) == 's';
}

} // namespace rev::telem::law
