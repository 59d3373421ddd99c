// Random bytes as the settings file: loading it must give its keys or an empty set without a fault,
// and a change saved over it must merge into what the file holds: the changed key reads back from
// the file with its new value, and every other key the file held keeps its value.
#include "app/SettingsFile.h"
#include "tests/fuzz/support/FuzzHome.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = [] {
        fuzzsupport::isolatedHome();
        return juce::File (fuzzsupport::freshFolder ("settings")).getChildFile ("Sonavel.settings");
    }();
    if (! fuzzsupport::writeFile (file.getFullPathName().toStdString(), data, size))
        __builtin_trap();
    const auto before = rev::PropertyFileStore::read (file);
    rev::SettingsFile settings (file);
    if (settings.getAllProperties() != before)
        __builtin_trap();

    const juce::String key ("fuzzChanged");
    const auto value = juce::String (before.size()) + " keys\nand <b>a line</b>";
    settings.setValue (key, value);
    const auto after = rev::PropertyFileStore::read (file);
    if (after[key] != value)
        __builtin_trap();
    for (const auto& other : before.getAllKeys())
        if (other != key && after[other] != before[other])
            __builtin_trap();
    return 0;
}
