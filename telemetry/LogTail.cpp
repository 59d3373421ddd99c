/*
 * Turns log text into three things: a size-limited tail of the log held in memory, a copy of a
 * text without certain lines, and a list of breadcrumb objects. The tail is measured first and
 * copied second, so its string can be reserved in one go. The filter and the breadcrumbs share
 * splitLines, whose views point into the caller's text, so that text must stay alive and unchanged
 * while they run.
 */
#include "telemetry/LogTail.h"

#include "telemetry/TimeText.h"
#include "telemetry/UserPaths.h"

#include <algorithm>
#include <vector>

namespace rev::telem
{
namespace
{
    constexpr std::string_view separator = "  ";

    /** The lines of `text` without their ends; a line ends at "\n", "\r" or "\r\n". */
    std::vector<std::string_view> splitLines (std::string_view text, bool& endsWithLineEnd)
    {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        endsWithLineEnd = false;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '\n' && text[i] != '\r')
                continue;
            lines.push_back (text.substr (start, i - start));
            // Takes "\r\n" as one end; otherwise "a\r\nb" would yield an empty line between the
            // two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        // A text that ends in a line end leaves nothing after `start`, so "a\n" gives one line and
        // sets the flag, not a second, empty line. An empty text gives no lines and leaves the
        // flag false.
        if (start < text.size())
            lines.push_back (text.substr (start));
        else
            endsWithLineEnd = ! text.empty();
        return lines;
    }

    /** The text after the first two blanks, or the whole line. */
    std::string_view messageOf (std::string_view line)
    {
        const auto at = line.find (separator);
        return at == std::string_view::npos ? line : line.substr (at + separator.size());
    }

    /** The time prefix of a line (up to and including its first two blanks), unless the line is a
        bare record. */
    std::string_view timePrefixOf (std::string_view line)
    {
        // A line that begins with "D " has no time in front, so two blanks further along in it
        // must not be taken for the end of a prefix.
        const auto at = line.find (separator);
        if (at == std::string_view::npos || line.starts_with ("D "))
            return {};
        return line.substr (0, at + separator.size());
    }

    /** The digits at the start of `text`, as far as they go. */
    int leadingNumber (std::string_view text)
    {
        // There is no overflow check; the callers here pass at most four characters. Text that
        // does not start with a digit gives 0.
        int value = 0;
        for (char c : text)
        {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    }

    /** Reads "YYYY-MM-DD HH:MM:SS[.mmm]" as local time into `ms`; false when the prefix is too short
        or does not have that shape. */
    bool readLocalTime (std::string_view prefix, std::int64_t& ms)
    {
        // The length is tested first, so the indexing here and the fixed offsets below stay in
        // range. "2024-01-02 03:04:05.678" has 23 characters with its milliseconds at offset 20; a
        // shorter prefix gets 0 milliseconds.
        if (prefix.size() < 19 || prefix[4] != '-' || prefix[10] != ' ')
            return false;
        const auto field = [prefix] (std::size_t at, std::size_t length)
        { return leadingNumber (prefix.substr (at, length)); };
        ms = localTimeMs (field (0, 4), field (5, 2), field (8, 2), field (11, 2), field (14, 2),
                          field (17, 2), prefix.size() >= 23 ? field (20, 3) : 0);
        return true;
    }

    std::string_view trimEnd (std::string_view line)
    {
        const auto end = line.find_last_not_of (" \t\n\r\f\v");
        return end == std::string_view::npos ? std::string_view() : line.substr (0, end + 1);
    }

    json::Value crumbOf (std::string_view line)
    {
        // The prefix stays empty for a line without a time, which makes readLocalTime return false
        // and leaves "timestamp" out of the crumb.
        std::string_view prefix, message = line;
        const auto at = line.find (separator);
        if (at != std::string_view::npos && ! line.starts_with ("D "))
        {
            prefix = line.substr (0, at);
            message = line.substr (at + separator.size());
        }
        auto crumb = json::Value::makeObject();
        crumb.set ("type", json::Value::makeString ("default"));
        crumb.set ("category", json::Value::makeString ("log"));
        crumb.set ("level", json::Value::makeString ("info"));
        crumb.set ("message", json::Value::makeString (scrubUserPathBytes (message)));
        std::int64_t ms = 0;
        if (readLocalTime (prefix, ms))
            crumb.set ("timestamp", json::Value::makeString (isoTimeText (ms)));
        return crumb;
    }
} // namespace

std::string logTailOf (const diag::LogMemory& memory)
{
    // Kept lines reserve only what they need: with 1000 kept bytes the tail may use 162744 bytes,
    // and at the full reserve it still has 81824.
    const auto reserve = std::min (memory.keptBytes, logTailKeptReserveBytes);

    const auto& recent = memory.recentLines;
    std::size_t tailCount = 0, tailBytes = 0;
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
    {
        // Stops at the first line that does not fit instead of trying older, shorter ones, so the
        // tail is an unbroken run up to the newest line.
        if (tailBytes + it->text.size() > logTailBytes - reserve)
            break;
        tailBytes += it->text.size();
        ++tailCount;
    }
    const auto tailBegin = recent.end() - static_cast<std::ptrdiff_t> (tailCount);
    // Sequence numbers divide the two lists: only kept lines older than the first tail line are
    // added. With an empty tail, the next sequence number is the bound.
    const auto limit = tailCount > 0 ? tailBegin->sequence : memory.nextSequence;

    const auto& kept = memory.keptLines;
    std::size_t keptCount = 0, keptBytes = 0;
    auto keptBegin = kept.end();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    {
        // This line lies in the stretch the tail covers. Older kept lines may still qualify, so
        // the search goes on.
        if (it->sequence >= limit)
            continue;
        if (keptBytes + it->text.size() > reserve)
            break;
        keptBytes += it->text.size();
        ++keptCount;
        // A reverse iterator's base is one past its element, so one step back gives the forward
        // iterator to this same line.
        keptBegin = it.base() - 1;
    }

    std::string text;
    if (keptCount > 0)
    {
        diag::Record record;
        record.count = 2;
        record.args[0].integer = static_cast<std::int64_t> (keptCount);
        record.args[1].integer = static_cast<std::int64_t> (tailCount);
        // With no tail lines `tailBegin` equals end() and must not be dereferenced, so the summary
        // then has no time prefix.
        const auto prefix = tailCount > 0 ? timePrefixOf (tailBegin->text) : std::string_view();
        const auto summary = std::string (prefix) + diag::formatRecord (logTailSummaryCode, record) + "\n";

        text.reserve (keptBytes + summary.size() + tailBytes);
        // The taken kept lines are the ones below `limit` from keptBegin on, up to keptBytes.
        for (auto it = keptBegin; it != kept.end(); ++it)
            if (it->sequence < limit)
                text += it->text;
        text += summary;
    }
    else
    {
        text.reserve (tailBytes);
    }
    for (auto it = tailBegin; it != recent.end(); ++it)
        text += it->text;
    return text;
}

std::string logTailText()
{
    // The lock covers measuring and copying together, because the counts and iterators hold only
    // while the lists stand still. The returned string is independent of them.
    const std::lock_guard<std::mutex> lock (diag::memoryMutex);
    return logTailOf (diag::logMemory());
}

std::string filterLogLines (std::string_view text)
{
    // A text with neither mark comes back byte for byte, its own line ends included. Past this
    // point the kept lines are joined with "\n".
    if (text.find ("L 0x") == std::string_view::npos && text.find ("W 0x") == std::string_view::npos)
        return std::string (text);

    bool endsWithLineEnd = false;
    std::string result;
    bool first = true;
    for (auto line : splitLines (text, endsWithLineEnd))
    {
        const auto message = messageOf (line);
        if (message.starts_with ("L 0x") || message.starts_with ("W 0x"))
            continue;
        // The separator goes before every kept line but the first, so dropped lines leave no gap:
        // "x\nL 0x1\ny\n" becomes "x\ny\n". When no line is kept, the result is empty even if the
        // text ended with a line end.
        if (! first)
            result += '\n';
        result.append (line);
        first = false;
    }
    if (endsWithLineEnd && ! first)
        result += '\n';
    return result;
}

json::Value breadcrumbsFromLog (std::string_view text)
{
    bool endsWithLineEnd = false;
    const auto lines = splitLines (text, endsWithLineEnd);

    std::vector<json::Value> newestFirst;
    // Runs from the newest line back and counts accepted crumbs only, so skipped lines do not use
    // up the limit.
    for (auto it = lines.rbegin(); it != lines.rend() && newestFirst.size() < maxBreadcrumbs; ++it)
    {
        const auto line = trimEnd (*it);
        if (line.empty() || diag::codeOfLine (line) == diag::unkeptCode)
            continue;
        newestFirst.push_back (crumbOf (line));
    }

    auto values = json::Value::makeArray();
    // Reversing the collected list puts the oldest crumb first, and the move iterators spare a
    // copy of each crumb's tree.
    values.items.assign (std::make_move_iterator (newestFirst.rbegin()),
                         std::make_move_iterator (newestFirst.rend()));
    auto result = json::Value::makeObject();
    result.set ("values", std::move (values));
    return result;
}

} // namespace rev::telem
