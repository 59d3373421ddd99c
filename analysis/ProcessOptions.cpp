#include "analysis/ProcessOptions.h"

namespace rev
{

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
    for (int part = 0; part < partCountMax; ++part)
        count += (parts >> part) & 1;
    return count;
}

} // namespace rev
