/*
 * Holds the settings in memory as a juce::PropertySet and moves them to and from disk through a
 * PropertyFileStore. A change made with setValue or removeValue reaches propertyChanged, which
 * sets needsWriting and starts a delay; the timer, an explicit save or the destructor then ends in
 * write, the one place that clears the flag. The set's own lock guards the values and the flag
 * together.
 */
#include "standalone/FrameSettingsFile.h"

#include "platform/Folders.h"
#include "platform/OwnPaths.h"

namespace rev
{

FrameSettingsFile::FrameSettingsFile (const juce::File& userFile, const juce::File& sharedFile)
    : juce::PropertySet (false), store (userFile, platform::ownpaths::frameSettingsFile.rule)
{
    shared.getAllProperties() = PropertyFileStore::read (sharedFile, platform::ownpaths::sharedFrameSettings.rule);
    setFallbackPropertySet (&shared);
    const juce::ScopedLock lock (getLock());
    // Assigning the whole array goes past setValue, so propertyChanged does not run and a fresh
    // load does not count as a change to write.
    getAllProperties() = store.load();
}

FrameSettingsFile::~FrameSettingsFile()
{
    // No later try will come: the last write waits for the lock, within a bound.
    const juce::ScopedLock lock (getLock());
    if (needsWriting)
        write (PropertyFileStore::lastWriteWaitMs);
}

juce::File FrameSettingsFile::defaultUserFile()
{
    return juce::File (platform::settingsFolder().string()).getChildFile (platform::ownpaths::frameSettingsFile.where);
}

juce::File FrameSettingsFile::defaultSharedFile()
{
    return juce::File (platform::machineSupportFolder().string()).getChildFile (platform::ownpaths::sharedFrameSettings.where);
}

void FrameSettingsFile::reload()
{
    const juce::ScopedLock lock (getLock());
    // needsWriting stays as it was, so unsaved changes kept by the merge are still written later.
    getAllProperties() = store.reloadKeeping (getAllProperties(), PropertyFileStore::noWaitMs);
}

bool FrameSettingsFile::save()
{
    return write (PropertyFileStore::noWaitMs);
}

bool FrameSettingsFile::write (int waitMs)
{
    const juce::ScopedLock lock (getLock());
    stopTimer();
    juce::StringPairArray written;
    if (! store.writeMerged (getAllProperties(), written, PropertyFileStore::NewBase::written, waitMs))
    {
        // Another copy held the file's lock: tried again later rather than waited for.
        if (store.lastLockWasBusy())
            startTimer (saveDelayMs);
        return false;
    }
    // Assigned directly for the same reason as in the constructor: setValue would set needsWriting
    // again and start another timer.
    getAllProperties() = written;
    needsWriting = false;
    return true;
}

bool FrameSettingsFile::saveIfNeeded()
{
    // The lock is re-entrant, so save() and write() can take it again on this thread.
    const juce::ScopedLock lock (getLock());
    return ! needsWriting || save();
}

bool FrameSettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock lock (getLock());
    return needsWriting;
}

void FrameSettingsFile::propertyChanged()
{
    needsWriting = true;
    // Starting a running timer restarts its countdown: changes at 0 ms and 2000 ms give one write
    // at about 5000 ms.
    startTimer (saveDelayMs);
}

void FrameSettingsFile::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}

} // namespace rev
