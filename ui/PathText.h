#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rev::ui
{

/** How every view writes a file or folder path into a line of limited width: the home folder as "~",
    and a path too wide for its line shortened in its middle, so that its start and its own name
    stay readable. A message that names a path keeps everything else whole (a file name, its error
    number): only the path in it gives way, or, in a message of several lines, first the middle of
    the list of names it holds.

    Plain functions of their arguments; they measure with the font given, so call them where that
    font can be used (the message thread). */
class PathText
{
public:
    PathText() = delete;

    /** `path`, starting with "~" in place of `home` when it lies inside it (or is it). */
    static juce::String withHome (const juce::File& path, const juce::File& home);

    /** `value` shortened in the middle with "…" until it is at most `width` wide in `font`: with n
        its length, for k = n − 1, n − 2, … the first ⌊k/3⌋ characters, "…" and the last k − ⌊k/3⌋;
        a value of 10 characters or more keeps at least 8. */
    static juce::String shortenMiddle (const juce::String& value, const juce::Font& font, float width);

    /** A path as shown (`path`, maybe starting with "~") for a line `width` wide in `font`: as it is
        when it fits; else its own name (from the last "/") whole after the rest shortened by
        shortenMiddle, or after "…" alone; else, when not even that fits, shortenMiddle of it all. */
    static juce::String shorten (const juce::String& path, const juce::Font& font, float width);

    /** `path` for a line `width` wide in `font`: withHome (the user's home), then shorten. */
    static juce::String fitted (const juce::File& path, const juce::Font& font, float width);

    /** `message` for a line `width` wide in `font`: where it first names `path` in full, the path
        shows as fitted does, shortened only as far as the whole message needs. The rest of the
        message is never cut (when it alone is wider than the line, the path keeps 8 characters and
        the message runs over); a message without `path` comes back as it is. */
    static juce::String fittedMessage (const juce::String& message, const juce::File& path, const juce::Font& font, float width);

    /** `text` broken into lines at most `width` wide in `font`: at blanks, and at the line breaks it
        holds. A word wider than a line (a long path) is broken after the last "/" that fits, else
        where the line is full: no word is ever cut away. */
    static juce::StringArray wrap (const juce::String& text, const juce::Font& font, float width);

    /** `message` for at most `lines` lines `width` wide in `font` as wrap breaks it. The path it
        names (`path`; none when empty) shows as withHome writes it. While the message is too long,
        the list that follows the path (entries joined by ", ", as the names of files are) gives
        way in its middle: the entries before its last go one by one from the end, "…" standing
        for them, so that its first entry and its last with what follows it (a reason, an error
        number) stay whole; then the path is shortened as shorten does it; only then is the message
        shortened in its middle. */
    static juce::String fittedLines (const juce::String& message, const juce::File& path, const juce::Font& font,
                                     float width, int lines);
};

} // namespace rev::ui
