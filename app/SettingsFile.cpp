#include "app/SettingsFile.h"

#include "app/OutsideNumber.h"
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

bool SettingsFile::readBoolFromFile (const juce::String& key, bool fallback) const
{
    const auto values = PropertyFileStore::read (store.getFile());
    if (! values.containsKey (key))
        return fallback;
    return OutsideNumber::toBool (juce::var (values[key]), fallback);
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock lock (getLock());
    juce::StringPairArray written;
    store.writeMerged (getAllProperties(), written, PropertyFileStore::NewBase::mine);
}

} // namespace rev
