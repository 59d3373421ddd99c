/*
 * Shortens path text by trying candidates from long to short, measuring each in the caller's font.
 * shortenMiddle is the basic step: shorten applies it to the folders before the last "/", fitted
 * first puts "~" for the home folder, and fittedMessage gives the path the width that the rest of
 * the message leaves. fittedLines instead judges a candidate by how many lines wrap makes of it,
 * and gives up list entries before path characters. Nothing is kept between calls.
 */
#include "ui/PathText.h"

#include <algorithm>

namespace rev::ui
{

namespace
{
const juce::String ellipsis = juce::String::charToString (0x2026);

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** Where a line breaks `word`, which is wider than `width`: after the last "/" of the longest start
    that fits, else after that start; one character at least, so that every line takes something. */
int breakOf (const juce::String& word, const juce::Font& font, float width)
{
    int fit = 1;
    while (fit < word.length() && font.getStringWidthFloat (word.substring (0, fit + 1)) <= width)
        ++fit;
    // With "/Users/ann" and room for 8 characters, the start "/Users/a" has its last "/" at index
    // 6, so the line takes 7 characters, "/Users/". A "/" at index 0 does not count, or a line
    // could hold nothing but that "/".
    const int slash = word.substring (0, fit).lastIndexOfChar ('/');
    return slash > 0 ? slash + 1 : fit;
}

/** `text` cut at every ", ". */
juce::StringArray listEntries (const juce::String& text)
{
    juce::StringArray entries;
    int from = 0;
    for (int at = text.indexOf (", "); at >= 0; at = text.indexOf (from, ", "))
    {
        entries.add (text.substring (from, at));
        from = at + 2;
    }
    // The tail is added even when it is empty, so there is at least one entry, and joining the
    // entries with ", " gives the text back exactly.
    entries.add (text.substring (from));
    return entries;
}

/** The first `kept` of `entries`, "…" and the last one, joined by ", "; all of them when that
    leaves none out. */
juce::String listKeeping (const juce::StringArray& entries, int kept)
{
    // Of the entries a to e, keeping 2 gives "a, b, …, e". Keeping 4 already shows everything, so
    // the full list is returned without an "…" that would stand for nothing.
    if (kept >= entries.size() - 1)
        return entries.joinIntoString (", ");
    juce::StringArray shown;
    for (int i = 0; i < kept; ++i)
        shown.add (entries[i]);
    shown.add (ellipsis);
    shown.add (entries[entries.size() - 1]);
    return shown.joinIntoString (", ");
}
} // namespace

juce::String PathText::withHome (const juce::File& path, const juce::File& home)
{
    const auto full = path.getFullPathName();
    // An empty home path must be ruled out first: every text starts with it, so any absolute path
    // would get a "~" in front.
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
    for (int k = n - 1; k >= 0; --k)
    {
        const int head = k / 3;
        const auto candidate = value.substring (0, head) + ellipsis + value.substring (n - (k - head));
        // From k = 8 down the candidate is returned unmeasured, so the result can be wider than
        // asked: k = 8 gives 2 characters, "…" and 6. Callers with a firm limit must measure
        // again.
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
        // The width left for the folders can be small or even negative, and shortenMiddle may then
        // return more than fits, so the head is measured again together with the name.
        if (const auto head = shortenMiddle (rest, font, width - font.getStringWidthFloat (name)); fits (head))
            return head + name;
        if (fits (ellipsis))
            return ellipsis + name;
    }
    return shortenMiddle (path, font, width);
}

juce::String PathText::fitted (const juce::File& path, const juce::Font& font, float width)
{
    return shorten (withHome (path, homeFolder()), font, width);
}

juce::String PathText::fittedMessage (const juce::String& message, const juce::File& path, const juce::Font& font, float width)
{
    const auto full = path.getFullPathName();
    // An empty path counts as not named, since a search for it would match at index 0.
    const int at = full.isEmpty() ? -1 : message.indexOf (full);
    if (at < 0)
        return message;
    const auto before = message.substring (0, at);
    const auto after = message.substring (at + full.length());
    const float rest = font.getStringWidthFloat (before + after);
    return before + fitted (path, font, width - rest) + after;
}

juce::StringArray PathText::wrap (const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        for (auto word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            if (word.isEmpty())
                continue;
            if (const auto joined = line.isEmpty() ? word : line + " " + word; font.getStringWidthFloat (joined) <= width)
            {
                line = joined;
                continue;
            }
            // The line so far is closed before a word that does not fit, so a long path starts on
            // a line of its own.
            if (line.isNotEmpty())
                lines.add (line);
            // breakOf takes at least one character and never the whole of a word that is too wide,
            // so the loop ends with something left. A single character wider than the line cannot
            // be split and stays as it is.
            while (word.length() > 1 && font.getStringWidthFloat (word) > width)
            {
                const int at = breakOf (word, font, width);
                lines.add (word.substring (0, at));
                word = word.substring (at);
            }
            line = word;
        }
        // Added even when empty, so that a blank line within the text is kept.
        lines.add (line);
    }
    return lines;
}

juce::String PathText::fittedLines (const juce::String& message, const juce::File& path, const juce::Font& font,
                                    float width, int lines)
{
    const auto fits = [&] (const juce::String& text) { return wrap (text, font, width).size() <= lines; };
    const auto full = path.getFullPathName();
    const int at = full.isEmpty() ? -1 : message.indexOf (full);
    const auto before = at < 0 ? juce::String() : message.substring (0, at);
    const auto shownPath = at < 0 ? juce::String() : withHome (path, homeFolder());
    const auto entries = listEntries (at < 0 ? message : message.substring (at + full.length()));

    // The first round keeps all but one entry, which listKeeping shows as the full list, so the
    // whole message is tried first. With four entries the rounds are all, "a, b, …, d" and "a, …,
    // d".
    for (int kept = std::max (1, entries.size() - 1); kept >= 1; --kept)
        if (const auto candidate = before + shownPath + listKeeping (entries, kept); fits (candidate))
            return candidate;
    const auto shortList = listKeeping (entries, 1);
    const float pathWidth = font.getStringWidthFloat (shownPath);
    // The shares are parts of the path's own width, not of the line's: nine tries from 0.9 to
    // about 0.1.
    for (float share = 0.9f; at >= 0 && share > 0.05f; share -= 0.1f)
        if (const auto candidate = before + shorten (shownPath, font, share * pathWidth) + shortList; fits (candidate))
            return candidate;
    const auto shortest = before + shorten (shownPath, font, 0.0f) + shortList;
    auto candidate = shortest;
    // The share counts lines of text, from all of them down in twentieths of a line, because
    // wrapping leaves gaps at line ends and a text of the full total width may still need one line
    // more. If nothing fits, the last and shortest candidate is returned.
    for (float share = (float) lines; share > 0.05f; share -= 0.05f)
        if (candidate = shortenMiddle (shortest, font, share * width); fits (candidate))
            break;
    return candidate;
}

} // namespace rev::ui
