// Random bytes as a name from outside (a listing, the command line, a drop) to rev::OutsideText and
// the framework's conversions that bytes from outside reach: each must give the same text, that text
// must be well-formed UTF-8 (checked here without the framework), no longer than three bytes for
// each byte it stands for, and the bytes themselves when they were well-formed UTF-8 already; made
// text again, it stays as it is.
#include "app/OutsideText.h"

#include <string>
#include <string_view>

namespace
{
/** The length of the well-formed UTF-8 character at `at`, or 0 when there is none. */
size_t characterLength (std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char> (text[at]);
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    std::uint32_t value = lead & (0x7fu >> length);
    for (size_t k = 1; k < length; ++k)
    {
        const auto next = static_cast<unsigned char> (text[at + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3fu);
    }
    const std::uint32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    const bool valid = value >= shortest[length] && (value < 0xd800 || value > 0xdfff) && value <= 0x10ffff;
    return valid ? length : 0;
}

bool isWellFormed (std::string_view text)
{
    for (size_t at = 0; at < text.size();)
    {
        const auto length = characterLength (text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto name = std::string_view (bytes).substr (0, bytes.find ('\0'));
    const auto text = rev::OutsideText::fromBytes (bytes);
    const auto utf8 = text.toStdString();

    if (! isWellFormed (utf8) || utf8.size() > 3 * name.size() || (isWellFormed (name) && utf8 != name))
        __builtin_trap();
    if (rev::OutsideText::fromBytes (utf8) != text || (size_t) text.getNumBytesAsUTF8() != utf8.size())
        __builtin_trap();

    juce::String appended ("<");
    appended += bytes.c_str();
    if (juce::String (juce::CharPointer_UTF8 (bytes.c_str())) != text || juce::String::fromUTF8 (bytes.data(), (int) size) != text
        || juce::String (bytes) != text || appended.substring (1) != text)
        __builtin_trap();
    return 0;
}
