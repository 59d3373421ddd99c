#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string_view>

namespace rev
{

/** Text of a name that comes from outside as bytes: a file or folder name from a listing, a path from
    the command line, a drop or the platform layer. A name on Linux is bytes and need not be UTF-8
    (old archives, other systems' disks, network shares). The framework's conversions from UTF-8,
    patched in this build (cmake/juce_core-utf8.patch), turn each part that is not well-formed UTF-8
    into U+FFFD, and so does this one, which is the same conversion: a name reads the same whether
    the framework listed it or we did. Text that shows U+FFFD no longer holds the bytes of the name it
    came from, so the file or folder can't be reached through it (lostBytes). Any thread; never
    throws. */
struct OutsideText
{
    /** What stands for each part of a name that is not UTF-8. */
    static constexpr juce::juce_wchar replacement = 0xfffd;

    /** `bytes` as text, up to the first zero byte. */
    static juce::String fromBytes (std::string_view bytes);

    /** The bytes of `path` as text (fromBytes). */
    static juce::String fromPath (const std::filesystem::path& path);

    /** Whether `text` shows bytes that were not UTF-8: the name it came from can't be opened by it
        (unless that name really holds U+FFFD). */
    static bool lostBytes (const juce::String& text);
};

} // namespace rev
