/*
 * Overwrites user names that follow home-folder prefixes, and then longer form values, with
 * underscores inside the dump's own bytes before the dump goes into the attachment. Each pattern
 * is searched twice: as plain bytes, and with a zero after every byte, which for ASCII text is its
 * UTF-16LE form. Both searches work on raw bytes at any offset and know nothing of the dump's
 * structure.
 */
#include "telemetry/MinidumpBlanking.h"

#include "telemetry/UserPaths.h"

#include <cstring>
#include <string_view>

namespace rev::telem
{

namespace
{
constexpr std::size_t maxNameLength = 64;
constexpr std::size_t minFormValueBytes = 8;
constexpr const char* userPrefixes[] = { "/Users/", "\\Users\\", "/home/" };

bool isKeptName (std::string_view name)
{
    return name.empty() || name == "USER" || name == "Shared" || name == "Public" || name == "Default"
        || name == "All Users";
}

// Control bytes, among them the terminating zero, end a name. The cast matters where char is
// signed: UTF-8 bytes from 0x80 up would be negative there and cut a name short.
bool endsName (char byte)
{
    return isPathNameEnd (byte) || static_cast<unsigned char> (byte) < 0x20;
}

/** The offset of `needle` in `dump` at or after `from`, or npos. */
std::size_t find (const std::string& dump, std::string_view needle, std::size_t from)
{
    // Callers resume at the end of a match, which may equal the dump's size. An empty needle would
    // match without moving a search loop forward.
    if (from >= dump.size() || needle.empty())
        return std::string::npos;
    const auto* hit = static_cast<const char*> (::memmem (dump.data() + from, dump.size() - from, needle.data(), needle.size()));
    return hit == nullptr ? std::string::npos : static_cast<std::size_t> (hit - dump.data());
}

std::string wideOf (std::string_view narrow)
{
    std::string wide;
    wide.reserve (narrow.size() * 2);
    for (const auto byte : narrow)
    {
        wide += byte;
        wide += '\0';
    }
    return wide;
}

void blankNarrowNames (std::string& dump, std::string_view prefix)
{
    for (auto at = find (dump, prefix, 0); at != std::string::npos;)
    {
        const auto start = at + prefix.size();
        auto end = start;
        while (end < dump.size() && end - start < maxNameLength && ! endsName (dump[end]))
            ++end;
        if (! isKeptName (std::string_view (dump).substr (start, end - start)))
            std::memset (dump.data() + start, '_', end - start);
        // Resumes at the byte that ended the name, not past it, so a prefix starting right there
        // is still found.
        at = find (dump, prefix, end);
    }
}

void blankWideNames (std::string& dump, std::string_view prefix)
{
    const auto widePrefix = wideOf (prefix);
    for (auto at = find (dump, widePrefix, 0); at != std::string::npos;)
    {
        const auto start = at + widePrefix.size();
        std::string name;
        auto end = start;
        while (end + 1 < dump.size() && name.size() < maxNameLength)
        {
            const auto low = dump[end];
            const auto isNarrowUnit = dump[end + 1] == '\0';
            // Only a unit with a zero high byte can end the name: U+012F has the low byte of "/"
            // but is a letter. Other units are noted as "?", which keeps one character per unit
            // for the length limit and matches no kept name.
            if (isNarrowUnit && endsName (low))
                break;
            name += isNarrowUnit ? low : '?';
            end += 2;
        }
        if (! isKeptName (name))
            for (auto unit = start; unit < end; unit += 2)
            {
                dump[unit] = '_';
                dump[unit + 1] = '\0';
            }
        at = find (dump, widePrefix, end);
    }
}

void blankFormValue (std::string& dump, const std::string& value)
{
    // The search steps past what it wrote; a value made of underscores would otherwise be found at
    // the same place forever.
    for (auto at = find (dump, value, 0); at != std::string::npos; at = find (dump, value, at + value.size()))
        std::memset (dump.data() + at, '_', value.size());

    const auto wide = wideOf (value);
    for (auto at = find (dump, wide, 0); at != std::string::npos; at = find (dump, wide, at + wide.size()))
        for (std::size_t unit = 0; unit < wide.size(); unit += 2)
            dump[at + unit] = '_';
}
} // namespace

void makeMinidumpAttachment (Attachment& attachment, std::string& dump, const std::vector<std::string>& values,
                             const std::string& fileName)
{
    for (const auto* prefix : userPrefixes)
        blankNarrowNames (dump, prefix);
    for (const auto* prefix : userPrefixes)
        blankWideNames (dump, prefix);
    // Form values come last: blanking one that ends in a prefix, such as "C:\Users\", would hide
    // the name behind it from the passes above.
    for (const auto& value : values)
        if (value.size() >= minFormValueBytes)
            blankFormValue (dump, value);

    attachment = { fileName.empty() ? std::string ("minidump.dmp") : fileName, dump, "event.minidump",
                   "application/octet-stream" };
}

} // namespace rev::telem
