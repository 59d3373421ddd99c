/*
 * Replaces the user name in home folder paths in one pass from left to right, copying all other
 * bytes as they are. scrubUserPaths is a cheap first test that skips texts without a likely path;
 * scrubUserPathBytes does the work, with prefixAt finding where a name starts and isPathNameEnd
 * where it stops.
 */
#include "telemetry/UserPaths.h"

#include <array>

namespace rev::telem
{
namespace
{
    constexpr std::size_t maxNameBytes = 64;

    char lowerAscii (char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
    }

    // The pattern must already be lower case, since only the text is folded. `at` must not exceed
    // the text's size, or the unsigned subtraction would wrap.
    bool startsWithIgnoringCase (std::string_view text, std::size_t at, std::string_view lowerPattern)
    {
        if (text.size() - at < lowerPattern.size())
            return false;
        for (std::size_t i = 0; i < lowerPattern.size(); ++i)
            if (lowerAscii (text[at + i]) != lowerPattern[i])
                return false;
        return true;
    }

    /** The length of the user-folder prefix at `at`, or 0. */
    std::size_t prefixAt (std::string_view text, std::size_t at)
    {
        // The doubled-backslash form needs its own entry: the single form would match from the
        // second backslash, see an empty name before the next one and leave the real name in
        // place.
        static constexpr std::array<std::string_view, 4> prefixes {
            "/users/", "\\\\users\\\\", "\\users\\", "/home/"
        };
        for (auto prefix : prefixes)
            if (startsWithIgnoringCase (text, at, prefix))
                return prefix.size();
        return 0;
    }

    bool isKeptName (std::string_view name)
    {
        return name.empty() || name == "USER" || name == "Shared" || name == "Public"
               || name == "Default" || name == "All Users";
    }

    bool containsIgnoringCase (std::string_view text, std::string_view lowerPattern)
    {
        for (std::size_t at = 0; at + lowerPattern.size() <= text.size(); ++at)
            if (startsWithIgnoringCase (text, at, lowerPattern))
                return true;
        return false;
    }
} // namespace

bool isPathNameEnd (char byte)
{
    // A space does not end a name, so "/Users/Ann Lee/x" becomes "/Users/USER/x".
    switch (byte)
    {
        case '\0': case '\t': case '\n': case '\r': case '"': case '\'': case ')': case ',':
        case '/': case ';': case '<': case '>': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

std::string scrubUserPathBytes (std::string_view bytes)
{
    std::string result;
    result.reserve (bytes.size());
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const auto prefixLength = prefixAt (bytes, at);
        if (prefixLength == 0)
        {
            result += bytes[at++];
            continue;
        }
        result.append (bytes.substr (at, prefixLength));
        at += prefixLength;

        std::size_t nameLength = 0;
        while (at + nameLength < bytes.size() && nameLength < maxNameBytes
               && ! isPathNameEnd (bytes[at + nameLength]))
            ++nameLength;
        const auto name = bytes.substr (at, nameLength);
        result.append (isKeptName (name) ? name : std::string_view ("USER"));
        // The end byte is left unread because it may open the next prefix: "/Users/ann/Users/bob"
        // becomes "/Users/USER/Users/USER".
        at += nameLength;
    }
    return result;
}

std::string scrubUserPaths (std::string_view text)
{
    if (! containsIgnoringCase (text, "users") && text.find ("/home/") == std::string_view::npos)
        return std::string (text);
    return scrubUserPathBytes (text);
}

} // namespace rev::telem
