// Writes settings files into the folder given as the only argument, a start for fuzz_settings: one
// the application saved with keys of each kind (a flag, a number, a list of lines, a value that is
// itself an XML element, a window placement, and the record of a removed key), and the same keys in
// upper-case tags as older files hold them.
#include "app/SettingsFile.h"
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_settings_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    const juce::File folder { juce::String (argv[1]) };
    // Saved beside the seeds, not among them: a save leaves its lock file next to the settings.
    const auto saved = juce::File (fuzzsupport::freshFolder ("saved")).getChildFile ("saved.settings");
    {
        rev::SettingsFile settings (saved);
        settings.setValue ("showTips", "1");
        settings.setValue ("outputGain", 0.75);
        settings.setValue ("recentIrs", "Rooms/Small Room\nfile:/tmp/hall.wav");
        settings.setValue ("windowState", "<WINDOW x=\"10\" y=\"20\" w=\"800\" h=\"600\"/>");
        settings.setValue ("empty", "");
        settings.setValue ("removed", "x");
        settings.removeValue ("removed");
    }
    const auto text = saved.loadFileAsString().replace ("<PROPERTIES>", "<properties>").replace ("</PROPERTIES>", "</properties>")
                          .replace ("<VALUE ", "<value ").toStdString();
    fuzzseeds::Bytes older;
    fuzzseeds::putText (older, text.c_str());
    return saved.copyFileTo (folder.getChildFile ("saved.settings")) && fuzzseeds::writeSeeds (argv[1], { { "older.settings", older } })
               ? 0
               : 1;
}
