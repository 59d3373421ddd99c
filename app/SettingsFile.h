#pragma once

#include "app/PropertyFileStore.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace rev
{

/** The application's settings: one key/value set of texts per user, loaded once per process and
    written back on every change, so the file is current and nothing is saved at exit. Booleans are
    "1" or "0"; lists are lines joined with "\n". Keys are case-sensitive.

    Several copies of the program may run at once. A save never throws away another copy's change:
    it merges this copy's unwritten changes into the file as it is on disk at that moment (see
    PropertyFileStore), key by key, and per key the change made last wins. A change is made when
    setValue or removeValue makes it, by the wall clock (milliseconds since 1970, UTC), not when it
    reaches the disk; the file keeps, per key, the time of the change its value or removal comes
    from. So a change written late never overwrites a value (or removal) that another copy changed
    after it, and the change another copy made before it, if written later, does not overwrite it
    either. Changes of two copies in the same millisecond count as made together: the one written
    last wins. A value without a time (written by an older version) and a time later than the clock
    when the file is read (the clock was set back) count as older than any change. The set in memory
    is not refreshed from the file, not even where another copy's later change kept this copy's out
    of it; values another copy wrote are seen by the next process, except where readBoolFromFile
    asks the file.

    Any thread: the set's own recursive lock guards every read and write, and the save runs inside it
    on the thread that made the change, blocking other users of the set for one file write. A save
    never waits for the file's lock: it tries it once. A change that finds it held by another copy
    stays in memory and is written with the next change, by a retry every retryMs on the message
    thread (when a message loop exists), which also only tries, or when the set goes: that last write
    tries for up to PropertyFileStore::lastWriteWaitMs, the one wait, on the thread that destroys the
    set. Callers do not change values in tight loops. Failures are not reported: a missing or foreign
    file (a FIFO, a device, anything over the settings file's budget) gives defaults; one that is
    there but could not be read now gives defaults to this process and is never saved over; an
    unwritable one keeps its previous content. */
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    /** Loads `file` (a missing or foreign file gives an empty set). */
    explicit SettingsFile (const juce::File& file);

    /** Tries once more to write changes that a busy lock kept unsaved. */
    ~SettingsFile() override;

    static constexpr int retryMs = 1000;

    /** The one process-wide set, loaded from defaultFile on first use (thread-safe). */
    static SettingsFile& instance();

    /** "Sonavel.settings" in the settings folder (platform::ownpaths::settingsFile). */
    static juce::File defaultFile();

    const juce::File& getFile() const { return store.getFile(); }

    /** The switch `key` as the file holds it now, with this copy's change to it laid over when
        that is not written yet (as its write will lay it over), read as getBoolValue reads one;
        `fallback` when neither has the key or the file cannot be read. For a value that another
        running copy may change and that must be obeyed at once (consent): this set is neither read
        nor changed. Reads the file on every call. */
    bool readBoolFromFile (const juce::String& key, bool fallback) const;

protected:
    /** Saves the set; called by juce::PropertySet after every effective change, under its lock. */
    void propertyChanged() override;

private:
    void timerCallback() override;
    /** Writes the unwritten changes, trying the lock once; on a busy lock, remembers that a write is
        owed and schedules a retry. */
    void save();

    PropertyFileStore store;
    bool unsaved = false; // guarded by the set's lock
};

} // namespace rev
