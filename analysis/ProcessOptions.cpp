/*
 * Turns a set of options into one line of text and back, with part and strength names looked up by
 * their position in two tables. The text has three fields, each ended by one blank, and fromText
 * relies on their positions. Unknown names are replaced by a default or skipped.
 */
#include "analysis/ProcessOptions.h"

#include <utility>

namespace rev
{

namespace
{
/** The words of `text` between single blanks, empty ones included; none for an empty text. */
juce::StringArray blankSeparatedWords (const juce::String& text)
{
    juce::StringArray words;
    if (text.isEmpty())
        return words;
    int start = 0;
    // Empty words keep the later fields in place: "mix  high" with two blanks splits into "mix",
    // "" and "high", so the strength is still the third word.
    for (int blank = text.indexOfChar (' '); blank >= 0; blank = text.indexOfChar (start, ' '))
    {
        words.add (text.substring (start, blank));
        start = blank + 1;
    }
    words.add (text.substring (start));
    return words;
}
} // namespace

ProcessOptions ProcessOptions::fromText (const juce::String& text)
{
    ProcessOptions options;
    const auto words = blankSeparatedWords (text);
    if (words.size() < 3)
        return options;
    options.single = words[0] == "single";
    std::int32_t mask = 0;
    // "mix vocals,bass low" sets bits 0 and 2, so the mask is 5, stem ends as 2 and strength is 0.
    // Unknown names give -1 and must be skipped, since a shift by a negative count is undefined.
    for (const auto& key : juce::StringArray::fromTokens (words[1], ",", ""))
        if (const auto part = partFromName (key); part >= 0)
        {
            mask |= 1 << part;
            options.stem = part;
        }
    options.parts = mask != 0 ? mask : 63;
    options.strength = strengthFromName (words[2]);
    return options;
}

int ProcessOptions::strengthFromName (const juce::String& name)
{
    static const std::pair<const char*, int> names[] = {
        { "low", 0 }, { "medium", 1 }, { "high", 2 }, { "full", 2 }, { "xhigh", 3 }, { "x-high", 3 },
    };
    for (const auto& [known, strength] : names)
        if (name == known)
            return strength;
    return 2;
}

int ProcessOptions::partFromName (const juce::String& name)
{
    for (int part = 0; part < partCountMax; ++part)
        if (name == partNames[part])
            return part;
    return -1;
}

juce::String ProcessOptions::strengthName (int index)
{
    return strengthNames[juce::jlimit (0, strengthCountMax - 1, index)];
}

juce::String ProcessOptions::maskNames (std::int32_t mask)
{
    juce::StringArray names;
    for (int part = 0; part < partCountMax; ++part)
        if ((mask & (1 << part)) != 0)
            names.add (partNames[part]);
    return names.joinIntoString (",");
}

juce::String ProcessOptions::describe() const
{
    juce::String text (single ? "single " : "mix ");
    if (! single)
        text << maskNames (parts);
    else if (stem >= 0 && stem < partCountMax)
        text << partNames[stem];
    return text << " " << strengthName (strength);
}

int ProcessOptions::partCount() const
{
    if (single)
        return 1;
    int count = 0;
    // Bits above the sixth are not counted, which matches maskNames.
    for (int part = 0; part < partCountMax; ++part)
        count += (parts >> part) & 1;
    return count;
}

} // namespace rev
