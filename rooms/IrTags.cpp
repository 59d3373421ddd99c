/*
 * Turns an entry's numbers and names into words for searching and display. irTags takes its tone
 * words from irToneClass, so both share the same brightness limits, and a value of 0 adds no word.
 */
#include "rooms/IrTags.h"

#include <cmath>
#include <cstdio>

namespace rev
{

juce::String irTags (const IrInfo& entry)
{
    juce::StringArray tags;
    // Every comparison is strict and fails for a value that is not a number.
    if (entry.rt60 > 0)
        tags.add (entry.rt60 < 0.6f ? "short tight small" : entry.rt60 < 1.6f ? "medium" : entry.rt60 < 3.5f ? "long big large" : "long huge epic");
    const auto tone = irToneClass (entry.brightness);
    if (tone == "Bright")
        tags.add ("bright airy");
    if (tone == "Dark")
        tags.add ("dark warm");
    if (entry.spread > 0.85f)
        tags.add ("wide");
    if (entry.spread > 0 && entry.spread < 0.4f)
        tags.add ("narrow mono");
    if (entry.swells || entry.name.containsIgnoreCase ("reverse") || entry.name.containsIgnoreCase ("swell")
        || entry.name.containsIgnoreCase ("rise"))
        tags.add ("reverse swell");
    return tags.joinIntoString (" ");
}

juce::String irToneClass (float brightness)
{
    if (brightness > 7200.0f)
        return "Bright";
    // 5000 and 7200 themselves both count as "Flat", for which irTags adds nothing.
    if (brightness >= 5000.0f)
        return "Flat";
    if (brightness > 0.0f)
        return "Dark";
    return {};
}

juce::String irCategoryName (const juce::String& family)
{
    if (family == "Special FX")
        return "Special effect";
    if (family == "Ambience" || family == "Gated" || family == "Modulated" || family == "Other")
        return family;
    // Makes a plural singular by dropping one letter: "Halls" becomes "Hall".
    if (family.endsWithChar ('s'))
        return family.dropLastCharacters (1);
    return family;
}

juce::String timeText (float seconds)
{
    // Written as a negation so that a value that is not a number also gives an empty text.
    if (! (seconds > 0))
        return {};
    char text[32];
    // The unit is chosen before rounding: 0.0625 s gives "62 ms", 0.9996 s "1000 ms" and 9.96 s
    // "10.0 s". From 10 s on, %g drops trailing zeros: "12 s", "12.5 s".
    if (seconds < 1)
        // nearbyint rounds halves to the even neighbour in the default rounding mode.
        std::snprintf (text, sizeof text, "%.0f ms", std::nearbyint (seconds * 1000.0f));
    else if (seconds < 10)
        std::snprintf (text, sizeof text, "%.1f s", static_cast<double> (seconds));
    else
        std::snprintf (text, sizeof text, "%g s", static_cast<double> (seconds));
    return text;
}

} // namespace rev
