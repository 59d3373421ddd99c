// Writes COUNT keys PREFIX0 … into a settings file, one change at a time, as a running copy of the
// program would; the settings tests run two of these at once.
//   sonavel_settings_writer FILE PREFIX COUNT
#include "app/SettingsFile.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    rev::SettingsFile settings (juce::File (juce::String::fromUTF8 (argv[1])));
    const int count = std::atoi (argv[3]);
    for (int i = 0; i < count; ++i)
        settings.setValue (juce::String (argv[2]) + juce::String (i), i);
    return 0;
}
