#pragma once

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace rev
{

/** The disk side of a settings file that several running copies of the program share: an XML
    document with the root "PROPERTIES" and one "VALUE" child per key ("name" and "val"; a value that
    is itself one XML element on one line is stored as that child element instead of "val"). Each
    "VALUE" also holds, as "changed", the time of the change that set it, and a key that a change
    removed keeps a "REMOVED" element with "name" and "changed". Times are milliseconds since 1970
    (UTC). The framework's reader, and older versions of this program, read only "VALUE" with "name"
    and "val", and find the same values.

    A copy never writes its whole in-memory set over the file, which would throw away what another
    copy wrote meanwhile. It keeps the set as its owner last handed it over: every key that differs
    in the next set handed over (to writeMerged or reloadKeeping) is a change of this copy, made at
    that moment by the wall clock, and stays unwritten until a write succeeds. Every write happens
    under a lock file: read the file, apply the unwritten changes, write a side file and rename it
    over the target (platform::OwnFile::replace). A change is applied only where the file's key was
    not changed later than it (merge), so per key the change made last wins, not the copy that writes
    last. The lock is only tried, for the wait the caller gives: while another copy holds it longer
    (a copy that hangs, another program), a read or write gives up as if the file could not be read
    now, and the changes stay unwritten for a later write.

    The file is read through platform::OwnFile under the rule of its kind (a budget, and a link
    followed only to a regular file; a write then replaces the link with the file and never writes
    through it). A file that is there but cannot be read now (no permission, out of descriptors, an
    I/O error) is never written over: its keys would be lost. Such a write fails and waits for a read
    that works.

    Not locked inside: the owner serialises calls (settings sets do so under their own lock). */
class PropertyFileStore
{
public:
    explicit PropertyFileStore (juce::File file, platform::OwnFile::Rule rule = platform::ownpaths::settingsFile.rule);

    const juce::File& getFile() const { return file; }

    /** A wait of none: the lock is tried once, and nothing sleeps. */
    static constexpr int noWaitMs = 0;

    /** How long the last write of a copy that is going tries the lock: longer, since no later try
        will come, and still bounded, so that quitting never waits for another copy without end. */
    static constexpr int lastWriteWaitMs = 2000;

    /** How deep the file's elements may nest: the root, a "VALUE" and a value stored as an element. */
    static constexpr int maxNesting = 64;

    /** Per key, when the change that the file's value (or the key's removal) comes from was made, in
        milliseconds since 1970 (UTC). A key without an entry has no known time. */
    using ChangeTimes = std::map<juce::String, juce::int64>;

    /** What the file holds: its keys and values, case-sensitive keys, and their change times (also
        of keys that are removed, which `values` lacks). */
    struct Contents
    {
        juce::StringPairArray values { false };
        ChangeTimes changedMs;
    };

    /** One change of this copy to a key: the new value, none for a removal, and when it was made. */
    struct Change
    {
        std::optional<juce::String> value;
        juce::int64 changedMs = 0;
    };
    using Changes = std::map<juce::String, Change>;

    /** The file's keys and values; empty when the file is missing, unreadable, not XML within the
        bounds of BoundedXmlReader (maxNesting levels) or has another root. Root, "VALUE" and
        "REMOVED" tags are compared without regard to case; children without a name are skipped, and
        so are values stored as an element that the framework cannot write on one line (an element
        after text that holds elements or several attributes; the writer stores such a value as
        "val"). A time that is no number, lies before 1970 or after the moment of reading (a clock
        set back since, or a foreign file) is no known time; so is a "REMOVED" of a key that a
        "VALUE" names, or one without a time. */
    static juce::StringPairArray read (const juce::File& file, const platform::OwnFile::Rule& rule = platform::ownpaths::settingsFile.rule);

    /** What a read of the file found (as read() reads it; empty unless the file was read), and
        whether it is there but could not be read now. */
    struct Reading
    {
        Contents contents;
        bool unavailable = false;
    };
    static Reading readNow (const juce::File& file, const platform::OwnFile::Rule& rule);

    /** The "PROPERTIES" document of `contents`, keys in the set's order, then the removed keys. */
    static std::unique_ptr<juce::XmlElement> toXml (const Contents& contents);

    /** What changed from `before` to `after`, all taken as made at `changedMs`: keys added or changed
        in `after`, and keys that `after` no longer has. */
    static Changes changesBetween (const juce::StringPairArray& before, const juce::StringPairArray& after, juce::int64 changedMs);

    /** `disk` with `changes` applied, each with its time, except a change to a key that `disk`
        records as changed later (a change made in the same millisecond is applied). A key without a
        known time takes the change. */
    static Contents merge (const Contents& disk, const Changes& changes);

    /** Reads the file; its values become the set last handed over, and no change is unwritten. */
    juce::StringPairArray load();

    /** Under the lock: takes the changes from the set last handed over to `mine` as made now, reads
        the file and returns its values with the unwritten changes merged in, which stay unwritten; the
        result becomes the set last handed over. A file that could not be read now, or a lock another
        copy held for `waitMs` (noWaitMs: at the one try), gives `mine` as it is. */
    juce::StringPairArray reloadKeeping (const juce::StringPairArray& mine, int waitMs);

    /** What the owner keeps in memory after a write, which later changes are found against: the
        written set, for an owner that takes it in, or `mine`, for one that keeps its memory as it is. */
    enum class NewBase { written, mine };

    /** Takes the changes from the set last handed over to `mine` as made now; then, under the lock,
        reads the file, merges all unwritten changes in and writes the result by way of a side file,
        creating the folder when missing. On success returns true, stores the written values in
        `written`, and no change is unwritten; on failure the file stays as it was and the changes
        stay unwritten, for the next write. A file that could not be read now, or a lock another copy
        held for `waitMs` (noWaitMs: at the one try), is a failure. */
    bool writeMerged (const juce::StringPairArray& mine, juce::StringPairArray& written, NewBase newBase, int waitMs);

    /** Whether the last reloadKeeping or writeMerged gave up because another copy held the lock: the
        one failure that a later try may mend by itself. */
    bool lastLockWasBusy() const { return lockWasBusy; }

    /** This copy's changes that no write has taken to the file yet. */
    const Changes& unwrittenChanges() const { return unwritten; }

private:
    void takeChanges (const juce::StringPairArray& mine);

    juce::File file;
    platform::OwnFile::Rule rule;
    juce::StringPairArray handedOver { false };
    Changes unwritten;
    bool lockWasBusy = false;
};

} // namespace rev
