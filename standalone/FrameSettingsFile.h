#pragma once

#include "app/PropertyFileStore.h"

#include <juce_events/juce_events.h>

namespace rev
{

/** The standalone frame's own settings ("audioSetup", "shouldMuteInput", "filterState",
    "lastStateFile", "windowX", "windowY"), apart from the application's settings file.

    A change reaches the disk saveDelayMs later, at save()/saveIfNeeded(), or when the object goes.
    A reload or a save only tries the file's lock, so neither waits on the message thread; a save
    that found it held by another copy is tried again saveDelayMs later. The object's end writes
    what is left, waiting up to PropertyFileStore::lastWriteWaitMs for the lock.
    Several running copies share the file: reload() takes in what the file holds now while keeping
    this copy's unsaved changes, and a save writes only this copy's changes into the file as it is
    on disk (see PropertyFileStore), so no copy loses another's keys and none loses its own unsaved
    ones to a reload.

    Keys missing from the user file are read from the machine-wide shared file, which the frame never
    writes. Message thread. */
class FrameSettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    FrameSettingsFile (const juce::File& userFile, const juce::File& sharedFile);
    ~FrameSettingsFile() override;

    /** "Standalone.settings" in the settings folder. */
    static juce::File defaultUserFile();

    /** "Standalone.settings" in the machine-wide folder. */
    static juce::File defaultSharedFile();

    /** Takes in the file as it is on disk now, keeping this copy's unsaved changes. */
    void reload();

    /** Writes this copy's changes now; false when the file could not be written (they stay unsaved). */
    bool save();

    /** save() when there are unsaved changes; true when nothing is left unsaved. */
    bool saveIfNeeded();

    bool needsToBeSaved() const;

    const juce::File& getFile() const { return store.getFile(); }

    static constexpr int saveDelayMs = 3000;

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
    bool write (int waitMs);

    PropertyFileStore store;
    juce::PropertySet shared { false };
    bool needsWriting = false; // guarded by the set's lock
};

} // namespace rev
