#pragma once

#include <filesystem>

namespace rev::platform
{

/** An exclusive advisory lock (flock) on a lock file, held from construction to destruction, that
    serialises one read-change-write of a shared file between running copies of the program. The
    lock file is created when missing and left in place. The constructor blocks until the lock is
    free; when the lock file cannot be opened, nothing is locked and `isLocked` says so, so that the
    caller can go on unlocked rather than fail.

    Locks of the same file taken through two FileLock objects exclude each other also within one
    process. Not copyable. */
class FileLock
{
public:
    explicit FileLock (const std::filesystem::path& lockFile);
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool isLocked() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace rev::platform
