/*
 * Splits the list into views of its lines, for an exact search or for a new text that drops the
 * oldest keys.
 */
#include "telemetry/SentRecords.h"

#include <algorithm>
#include <vector>

namespace rev::telem
{

namespace
{
/** The non-empty lines of `text`, without line feed and one trailing carriage return. */
std::vector<std::string_view> linesOf (std::string_view text)
{
    std::vector<std::string_view> lines;
    while (! text.empty())
    {
        const auto end = text.find ('\n');
        // Without a line feed `end` is npos and the rest of the text is the last line.
        auto line = text.substr (0, end);
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        if (! line.empty())
            lines.push_back (line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix (end + 1);
    }
    return lines;
}
} // namespace

std::string sessionKey (std::string_view markerFileName, std::int64_t startMs)
{
    return "session " + std::string (markerFileName) + " " + std::to_string (startMs);
}

bool hasLine (std::string_view text, std::string_view key)
{
    // An empty key is never found, since empty lines are dropped.
    const auto lines = linesOf (text);
    return std::find (lines.begin(), lines.end(), key) != lines.end();
}

std::string appendSentRecord (std::string_view old, std::string_view key)
{
    const auto lines = linesOf (old);
    // One place is left for the new key: of 300 old lines the last 255 stay and the first 45 go. A
    // key already listed is added again.
    const auto kept = std::min (lines.size(), (std::size_t) maxSentRecords - 1);
    std::string text;
    for (auto line = lines.end() - (std::ptrdiff_t) kept; line != lines.end(); ++line)
        text.append (*line).append ("\n");
    return text.append (key).append ("\n");
}

} // namespace rev::telem
