#pragma once

#include <filesystem>
#include <string>

namespace rev::platform
{

/** An exclusive advisory lock (flock) on a lock file, held from construction to destruction, that
    serialises one read-change-write of a shared file between running copies of the program. The
    lock file is created when missing and left in place. The constructor blocks until the lock is
    free; when the lock file cannot be opened, or its name holds a link or anything but a regular
    file, nothing is locked and `isLocked` says so, so that the caller can go on unlocked rather than
    fail.

    Locks of the same file taken through two FileLock objects exclude each other also within one
    process. Not copyable. */
class FileLock
{
public:
    /** Whether the constructor waits for a lock held elsewhere, or tries once and gives up. */
    enum class Wait { untilFree, no };

    explicit FileLock (const std::filesystem::path& lockFile, Wait wait = Wait::untilFree);

    /** The lock file `name` inside the folder of descriptor `folder` (an OwnFolder's): a folder
        replaced by a link never gets a lock file made in it. */
    FileLock (int folder, const std::string& name, Wait wait = Wait::untilFree);
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool isLocked() const { return fd >= 0; }

    /** With Wait::no: the lock was held by someone else, so nothing is locked. */
    bool isHeldElsewhere() const { return heldElsewhere; }

private:
    void lock (Wait wait);

    int fd = -1;
    bool heldElsewhere = false;
};

} // namespace rev::platform
