// Changes a settings file as another running copy of the program would; the settings tests run it
// beside themselves.
//   sonavel_settings_writer FILE PREFIX COUNT
//       writes COUNT keys PREFIX0 … one change at a time, and exits.
//   sonavel_settings_writer FILE
//       prints "ready" once the settings are loaded, then makes the changes its input asks for, one
//       line each ("set KEY VALUE", the value being the rest of the line, or "remove KEY"), printing
//       "done" after each. At the end of its input the settings go (their last write) and it exits.
#include "app/SettingsFile.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
bool makeChange (rev::SettingsFile& settings, const std::string& line)
{
    const auto text = juce::String::fromUTF8 (line.c_str());
    const auto command = text.upToFirstOccurrenceOf (" ", false, false);
    const auto rest = text.fromFirstOccurrenceOf (" ", false, false);
    if (command == "set")
        settings.setValue (rest.upToFirstOccurrenceOf (" ", false, false), rest.fromFirstOccurrenceOf (" ", false, false));
    else if (command == "remove")
        settings.removeValue (rest);
    else
        return false;
    return true;
}

int followInput (const juce::File& file)
{
    rev::SettingsFile settings (file);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline (std::cin, line);)
    {
        if (! makeChange (settings, line))
            return 2;
        std::cout << "done" << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return 2;
    const juce::File file (juce::String::fromUTF8 (argv[1]));
    if (argc == 2)
        return followInput (file);
    rev::SettingsFile settings (file);
    const int count = std::atoi (argv[3]);
    for (int i = 0; i < count; ++i)
        settings.setValue (juce::String (argv[2]) + juce::String (i), i);
    return 0;
}
