#pragma once

#include <fcntl.h>
#include <filesystem>
#include <string>

namespace rev::platform
{

/** An advisory lock on a lock file, held from construction to destruction: exclusive, to serialise
    one read-change-write of a shared file between running copies of the program, or shared, so that
    several owners of one thing can hold it at once while anyone who wants it alone is kept out. The
    lock file is created when missing and left in place. The constructor blocks until the lock is
    free unless told not to; when the lock file cannot be opened, or its name holds a link or anything
    but a regular file, nothing is locked and `isLocked` says so, so that the caller can go on
    unlocked rather than fail.

    The lock is a record lock of the open file (fcntl's F_OFD_SETLK over the whole file), not a
    flock: the kernel changes such a lock between shared and exclusive in one step that either
    succeeds or leaves the held lock as it was, where flock lets go of it first. Every process that
    locks these files must use this class, as the two kinds of lock do not see each other.

    Locks of the same file taken through two FileLock objects exclude each other also within one
    process (two shared ones do not); a forked child's copy of the descriptor shares the lock. Not
    copyable. */
class FileLock
{
public:
    /** Whether the constructor waits for a lock held elsewhere, or tries once and gives up. */
    enum class Wait { untilFree, no };

    /** An exclusive lock excludes every other lock of the file; shared ones exclude only exclusive ones. */
    enum class Mode { exclusive, shared };

    explicit FileLock (const std::filesystem::path& lockFile, Wait wait = Wait::untilFree, Mode mode = Mode::exclusive);

    /** The lock file `name` inside the folder of descriptor `folder` (an OwnFolder's): a folder
        replaced by a link never gets a lock file made in it. isStillNamed and removeName look the
        name up in that folder: its descriptor must be open whenever they are called (the lock
        itself lasts without it). */
    FileLock (int folder, const std::string& name, Wait wait = Wait::untilFree, Mode mode = Mode::exclusive);
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool isLocked() const { return fd >= 0; }

    /** With Wait::no: the lock was held by someone else, so nothing is locked. */
    bool isHeldElsewhere() const { return heldElsewhere; }

    /** True while the lock file's name still leads to the very file this object locked. A lock file
        that someone removes (under its exclusive lock) may be removed between our open and our
        lock: such a lock guards a file no one else can find any more, and the caller takes it again. */
    bool isStillNamed() const;

    /** Removes the lock file's name, when this object holds its exclusive lock and the name still
        leads to the locked file; true when it did. The lock itself lasts until destruction. */
    bool removeName() const;

    /** Makes a shared lock exclusive without waiting: true when this object now holds the file alone.
        False while another holds it too; the shared lock is then held as before, so that no one else
        gets the file alone meanwhile. Never waits: fit for the message thread. */
    bool tryExclusive();

    /** Makes an exclusive lock shared again, in one step that no one else can come in between.
        Never waits. */
    void backToShared();

private:
    void lock (Wait wait);

    int folder = AT_FDCWD;   // the lock file's name is relative to this folder
    std::filesystem::path name;
    Mode mode = Mode::exclusive;
    int fd = -1;
    bool heldElsewhere = false;
};

} // namespace rev::platform
