#pragma once

// File names that are not UTF-8, as old archives, other systems' disks and network shares hold
// them, with the text every conversion of the program makes of each: every part that is not
// well-formed UTF-8 shown as one U+FFFD per maximal ill-formed part.
#include <string>
#include <vector>

namespace testsupport
{

struct NotUtf8Name
{
    std::string label; // what and where, for SCOPED_TRACE
    std::string bytes; // the name
    std::string text;  // its text in UTF-8
};

/** Each ill-formed pattern at the start, in the middle and at the end of a short name, and in the
    middle of a name past 200 bytes. No name holds '/' or a zero byte, none is "." or "..", and each
    leaves room for an extension of up to 8 bytes within Linux's 255. Two names may show the same
    text (a lone 0xFE and a lone 0xFF both show one U+FFFD). */
inline std::vector<NotUtf8Name> notUtf8Names()
{
    const std::string fffd = "\xef\xbf\xbd";
    struct Pattern
    {
        const char* label;
        std::string bytes, text;
    };
    const Pattern patterns[] = {
        { "lone continuation 0x80", "\x80", fffd },
        { "lone continuation 0xBF", "\xbf", fffd },
        { "a-grave in Latin-1 before a space", "\xe0 ", fffd + " " },
        { "Latin-1 word", "caf\xe9", "caf" + fffd },
        { "two-byte lead cut short", "\xc3", fffd },
        { "0xC0 before a byte that does not continue it", "\xc0" "A", fffd + "A" },
        { "0xF0 before a byte that does not continue it", "\xf0" "A", fffd + "A" },
        { "four-byte sequence cut short after three", "\xf0\x9f\x8e", fffd },
        { "overlong two bytes", "\xc0\xaf", fffd + fffd },
        { "overlong three bytes", "\xe0\x80\xaf", fffd + fffd + fffd },
        { "overlong four bytes", "\xf0\x80\x80\xaf", fffd + fffd + fffd + fffd },
        { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "0xFE", "\xfe", fffd },
        { "0xFF", "\xff", fffd },
    };
    const std::string longStart (100, 'a'), longEnd (100, 'z');
    std::vector<NotUtf8Name> names;
    for (const auto& p : patterns)
    {
        const std::string label (p.label);
        names.push_back ({ label + ", at the start", p.bytes + "Song", p.text + "Song" });
        names.push_back ({ label + ", in the middle", "So" + p.bytes + "ng", "So" + p.text + "ng" });
        names.push_back ({ label + ", at the end", "Song" + p.bytes, "Song" + p.text });
        names.push_back ({ label + ", in a long name", longStart + p.bytes + longEnd, longStart + p.text + longEnd });
    }
    return names;
}

} // namespace testsupport
