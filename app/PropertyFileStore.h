#pragma once

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

namespace rev
{

/** The disk side of a settings file that several running copies of the program share: an XML
    document with the root "PROPERTIES" and one "VALUE" child per key ("name" and "val"; a value that
    is itself one XML element on one line is stored as that child element instead of "val").

    A copy never writes its whole in-memory set over the file, which would throw away what another
    copy wrote meanwhile. It keeps the set as it last read or wrote it (the base), and every write
    happens under a lock file: read the file, apply only the keys that changed between the base and
    the memory, write a side file and rename it over the target (platform::OwnFile::replace). The
    last writer wins per key, not per file. The lock is only tried, for lockWaitMs: while another
    copy holds it longer (a copy that hangs, another program), a read or write gives up as if the file
    could not be read now, and the owner keeps its changes in memory for a later write.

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

    /** How long a read or write under the lock tries to take it before it gives up. */
    static constexpr int lockWaitMs = 100;

    /** How long the last write of a copy that is going tries the lock: longer, since no later try
        will come, and still bounded, so that quitting never waits for another copy without end. */
    static constexpr int lastWriteWaitMs = 2000;

    /** How deep the file's elements may nest: the root, a "VALUE" and a value stored as an element. */
    static constexpr int maxNesting = 64;

    /** The file's keys and values, case-sensitive keys; empty when the file is missing, unreadable,
        not XML within the bounds of BoundedXmlReader (maxNesting levels) or has another root. Root and "VALUE" tags are compared without regard to case;
        children without a name are skipped, and so are values stored as an element that the
        framework cannot write on one line (an element after text that holds elements or several
        attributes; the writer stores such a value as "val"). */
    static juce::StringPairArray read (const juce::File& file, const platform::OwnFile::Rule& rule = platform::ownpaths::settingsFile.rule);

    /** What a read of the file found: its keys and values (empty unless the file was read), and
        whether it is there but could not be read now. */
    struct Reading
    {
        juce::StringPairArray values { false };
        bool unavailable = false;
    };
    static Reading readNow (const juce::File& file, const platform::OwnFile::Rule& rule);

    /** The "PROPERTIES" document of a set, keys in the set's order. */
    static std::unique_ptr<juce::XmlElement> toXml (const juce::StringPairArray& values);

    /** `disk` with every change from `base` to `mine` applied: keys added or changed in `mine` are
        set, keys that `mine` no longer has are removed, all others keep the disk's value. */
    static juce::StringPairArray merge (const juce::StringPairArray& disk, const juce::StringPairArray& base,
                                        const juce::StringPairArray& mine);

    /** Reads the file and makes it the base (an empty one when it could not be read now). */
    juce::StringPairArray load();

    /** Under the lock: reads the file and returns it with this copy's unsaved changes applied (from the
        base to `mine`); the file's content becomes the base, so the changes stay unsaved. A file that
        could not be read now, or a lock another copy held for lockWaitMs, gives `mine` as it is and
        leaves the base. */
    juce::StringPairArray reloadKeeping (const juce::StringPairArray& mine);

    /** What becomes the base after a write: the written set, for an owner that takes it into memory,
        or `mine`, for one that keeps its memory as it is. */
    enum class NewBase { written, mine };

    /** Under the lock: reads the file, applies this copy's changes (from the base to `mine`) and
        writes the result by way of a side file, creating the folder when missing. On success returns
        true, stores the written set in `written` and moves the base; on failure the file and the base
        stay as they were, so the changes are written with the next success. A file that could not be
        read now, or a lock another copy held for `waitMs`, is a failure. */
    bool writeMerged (const juce::StringPairArray& mine, juce::StringPairArray& written, NewBase newBase,
                      int waitMs = lockWaitMs);

    /** Whether the last reloadKeeping or writeMerged gave up because another copy held the lock: the
        one failure that a later try may mend by itself. */
    bool lastLockWasBusy() const { return lockWasBusy; }

    const juce::StringPairArray& getBase() const { return base; }

private:
    juce::File file;
    platform::OwnFile::Rule rule;
    juce::StringPairArray base { false };
    bool lockWasBusy = false;
};

} // namespace rev
