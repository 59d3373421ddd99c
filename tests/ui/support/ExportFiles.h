#pragma once

#include <juce_core/juce_core.h>

namespace uitest
{

/** The files of an export of every kind from all six parts of "Song", in the order it opens them. */
inline juce::StringArray allTwentyFiveExportFiles()
{
    const char* const parts[] = { "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other" };
    juce::StringArray files { "Song Sonavel mix.wav" };
    for (const auto* part : parts)
        for (const auto* kind : { "", " dry", " new room" })
            files.add (juce::String ("Song ") + part + kind + ".wav");
    for (const auto* part : parts)
        files.add (juce::String ("Song ") + part + " original room.wav");
    return files;
}

} // namespace uitest
