#include "app/SettingsFile.h"

#include "platform/Folders.h"

namespace rev
{

SettingsFile::SettingsFile (const juce::File& file)
    : juce::PropertySet (false), store (file)
{
    const juce::ScopedLock lock (getLock());
    getAllProperties() = store.load();
}

SettingsFile& SettingsFile::instance()
{
    static SettingsFile settings (defaultFile());
    return settings;
}

juce::File SettingsFile::defaultFile()
{
    return juce::File (platform::settingsFolder().string()).getChildFile ("Sonavel.settings");
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock lock (getLock());
    juce::StringPairArray written;
    store.writeMerged (getAllProperties(), written, PropertyFileStore::NewBase::mine);
}

} // namespace rev
