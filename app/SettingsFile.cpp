#include "app/SettingsFile.h"

#include "app/OutsideNumber.h"
#include "platform/Folders.h"
#include "platform/OwnPaths.h"

namespace rev
{

SettingsFile::SettingsFile (const juce::File& file)
    : juce::PropertySet (false), store (file, platform::ownpaths::settingsFile.rule)
{
    const juce::ScopedLock lock (getLock());
    getAllProperties() = store.load();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    const juce::ScopedLock lock (getLock());
    if (unsaved)
    {
        juce::StringPairArray written;
        store.writeMerged (getAllProperties(), written, PropertyFileStore::NewBase::mine, PropertyFileStore::lastWriteWaitMs);
    }
}

SettingsFile& SettingsFile::instance()
{
    static SettingsFile settings (defaultFile());
    return settings;
}

juce::File SettingsFile::defaultFile()
{
    return juce::File (platform::settingsFolder().string()).getChildFile (platform::ownpaths::settingsFile.where);
}

bool SettingsFile::readBoolFromFile (const juce::String& key, bool fallback) const
{
    PropertyFileStore::Changes unwritten;
    {
        const juce::ScopedLock lock (getLock());
        if (const auto change = store.unwrittenChanges().find (key); change != store.unwrittenChanges().end())
            unwritten.insert (*change);
    }
    const auto onDisk = PropertyFileStore::readNow (store.getFile(), platform::ownpaths::settingsFile.rule);
    const auto values = PropertyFileStore::merge (onDisk.contents, unwritten).values;
    if (onDisk.unavailable || ! values.containsKey (key))
        return fallback;
    return OutsideNumber::toBool (juce::var (values[key]), fallback);
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock lock (getLock());
    save();
}

void SettingsFile::save()
{
    juce::StringPairArray written;
    // Never waits for the lock: the set's lock is held meanwhile, and the message thread would wait
    // with any thread that wrote. A busy lock costs nothing but the retry.
    const bool saved = store.writeMerged (getAllProperties(), written, PropertyFileStore::NewBase::mine,
                                          PropertyFileStore::noWaitMs);
    unsaved = ! saved && store.lastLockWasBusy();
    // Without a message loop there are no timer calls: the next change or the end writes it.
    if (unsaved && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // Stopped first: a timer left running when a plug-in host's message loop went is started anew.
        stopTimer();
        startTimer (retryMs);
    }
}

void SettingsFile::timerCallback()
{
    const juce::ScopedLock lock (getLock());
    stopTimer();
    if (unsaved)
        save();
}

} // namespace rev
