/*
 * Turns free text into short tag values. sanitizeTagValue blanks control bytes, trims, scrubs user
 * names, reduces paths through bundleOrFileName and cuts last, so the limit applies to the
 * finished text. normalizeCommit stands apart and works on the commit alone.
 */
#include "telemetry/TagText.h"

#include "telemetry/UserPaths.h"

#include <array>
#include <vector>

namespace rev::telem
{
namespace
{
    constexpr std::size_t maxTagBytes = 200;

    bool endsWithIgnoringCase (std::string_view text, std::string_view lowerSuffix)
    {
        if (text.size() < lowerSuffix.size())
            return false;
        const auto tail = text.substr (text.size() - lowerSuffix.size());
        for (std::size_t i = 0; i < tail.size(); ++i)
        {
            auto c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');
            if (c != lowerSuffix[i])
                return false;
        }
        return true;
    }

    bool isBundle (std::string_view component)
    {
        static constexpr std::array<std::string_view, 14> suffixes {
            ".app", ".component", ".vst3", ".vst", ".aaxplugin", ".clap", ".bundle", ".framework",
            ".plugin", ".appex", ".xpc", ".kext", ".dext", ".driver"
        };
        // A component that is nothing but ".app" has no name before the suffix and doesn't count.
        for (auto suffix : suffixes)
            if (component.size() > suffix.size() && endsWithIgnoringCase (component, suffix))
                return true;
        return false;
    }

    std::vector<std::string_view> pathComponents (std::string_view path)
    {
        std::vector<std::string_view> components;
        std::size_t start = 0;
        // Runs one step past the end, so that the last component is closed without a separator
        // after it.
        for (std::size_t i = 0; i <= path.size(); ++i)
        {
            if (i == path.size() || path[i] == '/' || path[i] == '\\')
            {
                if (i > start)
                    components.push_back (path.substr (start, i - start));
                start = i + 1;
            }
        }
        return components;
    }

    bool isLowerHex (char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }

    bool isUtf8Continuation (char c)
    {
        return (static_cast<unsigned char> (c) & 0xC0) == 0x80;
    }
} // namespace

std::string bundleOrFileName (std::string_view path)
{
    const auto components = pathComponents (path);
    // Searched from the end, so the innermost bundle wins: "/A.app/B.vst3/C" gives "B.vst3".
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        if (isBundle (*it))
            return std::string (*it);
    return components.empty() ? std::string() : std::string (components.back());
}

std::string sanitizeTagValue (std::string_view bytes)
{
    std::string blanked (bytes);
    for (auto& c : blanked)
    {
        // Unsigned, because a UTF-8 byte such as 0xC3 may be negative as a char and would pass for
        // a control byte.
        const auto byte = static_cast<unsigned char> (c);
        if (byte <= 0x20 || byte == 0x7F)
            c = ' ';
    }
    const auto first = blanked.find_first_not_of (' ');
    if (first == std::string::npos)
        return {};
    const auto last = blanked.find_last_not_of (' ');

    // Scrubbed while the path is still whole, before it is reduced to one component.
    auto value = scrubUserPathBytes (std::string_view (blanked).substr (first, last - first + 1));
    if (value.find_first_of ("/\\") != std::string::npos)
        value = bundleOrFileName (value);
    if (value.size() > maxTagBytes)
    {
        // value[200] exists here, as the size is over 200. If a two-byte character fills bytes 199
        // and 200, cut steps back to 199 and the whole character goes.
        auto cut = maxTagBytes;
        while (cut > 0 && isUtf8Continuation (value[cut]))
            --cut;
        value.resize (cut);
    }
    return value;
}

std::string normalizeCommit (std::string_view commit)
{
    std::string_view suffix;
    // suffix keeps viewing the caller's text after remove_suffix. The length limits below count
    // the digits alone: "abc-dirty" has 3 and gives "unknown".
    if (commit.size() >= 7 && commit.substr (commit.size() - 6) == "-dirty")
    {
        suffix = commit.substr (commit.size() - 6);
        commit.remove_suffix (6);
    }
    if (commit.size() < 7 || commit.size() > 40)
        return "unknown";
    for (char c : commit)
        if (! isLowerHex (c))
            return "unknown";
    return std::string (commit.substr (0, 12)) + std::string (suffix);
}

} // namespace rev::telem
