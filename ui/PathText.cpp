#include "ui/PathText.h"

namespace rev::ui
{

juce::String PathText::withHome (const juce::File& path, const juce::File& home)
{
    const auto full = path.getFullPathName();
    const auto homePath = home.getFullPathName();
    // "/home/ann" must not turn "/home/anna/Cache" into "~a/Cache".
    const bool inHome = homePath.isNotEmpty() && full.startsWith (homePath)
                     && (full.length() == homePath.length() || full[homePath.length()] == '/');
    return inHome ? "~" + full.substring (homePath.length()) : full;
}

juce::String PathText::shortenMiddle (const juce::String& value, const juce::Font& font, float width)
{
    const int n = value.length();
    if (n == 0 || font.getStringWidthFloat (value) <= width)
        return value;
    const auto ellipsis = juce::String::charToString (0x2026);
    for (int k = n - 1; k >= 0; --k)
    {
        const int head = k / 3;
        const auto candidate = value.substring (0, head) + ellipsis + value.substring (n - (k - head));
        if (k < 9 || font.getStringWidthFloat (candidate) <= width)
            return candidate;
    }
    return ellipsis;
}

juce::String PathText::shorten (const juce::String& path, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (path) <= width)
        return path;
    const int slash = path.lastIndexOfChar ('/');
    if (slash > 0)
    {
        const auto name = path.substring (slash);
        const auto rest = path.substring (0, slash);
        const auto fits = [&] (const juce::String& head) { return font.getStringWidthFloat (head + name) <= width; };
        if (const auto head = shortenMiddle (rest, font, width - font.getStringWidthFloat (name)); fits (head))
            return head + name;
        if (const auto head = juce::String::charToString (0x2026); fits (head))
            return head + name;
    }
    return shortenMiddle (path, font, width);
}

juce::String PathText::fitted (const juce::File& path, const juce::Font& font, float width)
{
    return shorten (withHome (path, juce::File::getSpecialLocation (juce::File::userHomeDirectory)), font, width);
}

juce::String PathText::fittedMessage (const juce::String& message, const juce::File& path, const juce::Font& font, float width)
{
    const auto full = path.getFullPathName();
    const int at = full.isEmpty() ? -1 : message.indexOf (full);
    if (at < 0)
        return message;
    const auto before = message.substring (0, at);
    const auto after = message.substring (at + full.length());
    const float rest = font.getStringWidthFloat (before + after);
    return before + fitted (path, font, width - rest) + after;
}

} // namespace rev::ui
