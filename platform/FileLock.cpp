#include "platform/FileLock.h"

#include "platform/OwnFile.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::platform
{

FileLock::FileLock (const std::filesystem::path& lockFile, Wait wait, Mode lockMode)
    : name (lockFile), mode (lockMode)
{
    // Anything but a regular file of that name locks nothing.
    fd = OwnFile::openLock (lockFile).release();
    lock (wait);
}

FileLock::FileLock (int lockFolder, const std::string& lockName, Wait wait, Mode lockMode)
    : folder (lockFolder), name (lockName), mode (lockMode)
{
    fd = folder >= 0 ? OwnFile::openLockAt (folder, name).release() : -1;
    lock (wait);
}

void FileLock::lock (Wait wait)
{
    if (fd < 0)
        return;
    const int kind = mode == Mode::shared ? LOCK_SH : LOCK_EX;
    const int operation = wait == Wait::no ? kind | LOCK_NB : kind;
    int result;
    do
        result = ::flock (fd, operation);
    while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        heldElsewhere = errno == EWOULDBLOCK;
        ::close (fd);
        fd = -1;
    }
}

namespace
{
    int flockRetried (int fd, int operation)
    {
        int result;
        do
            result = ::flock (fd, operation);
        while (result != 0 && errno == EINTR);
        return result;
    }
} // namespace

bool FileLock::tryExclusive()
{
    if (fd < 0)
        return false;
    if (mode == Mode::exclusive)
        return true;
    if (flockRetried (fd, LOCK_EX | LOCK_NB) == 0)
    {
        mode = Mode::exclusive;
        return true;
    }
    // Taken anew without blocking: a remover that came in between holds the file for one folder's
    // move at most, and the owner's thread is not kept waiting beyond that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (retakeWaitMs);
    while (flockRetried (fd, LOCK_SH | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
        {
            ::close (fd);
            fd = -1;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

void FileLock::backToShared()
{
    if (fd >= 0 && mode == Mode::exclusive && flockRetried (fd, LOCK_SH) == 0)
        mode = Mode::shared;
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close (fd); // closing the last descriptor of the open file releases the lock
}

bool FileLock::isStillNamed() const
{
    if (fd < 0)
        return false;
    struct stat locked {}, named {};
    return ::fstat (fd, &locked) == 0 && ::fstatat (folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && locked.st_dev == named.st_dev
        && locked.st_ino == named.st_ino;
}

bool FileLock::removeName() const
{
    return mode == Mode::exclusive && isStillNamed() && ::unlinkat (folder, name.c_str(), 0) == 0;
}

} // namespace rev::platform
