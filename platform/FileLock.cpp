#include "platform/FileLock.h"

#include "platform/OwnFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::platform
{

namespace
{
    /** Sets the lock of `fd`'s open file over the whole file (start and length 0: every byte there
        is or will be); with `wait`, waits while another holds a lock in the way. 0 or -1 with errno. */
    int setLock (int fd, short type, FileLock::Wait wait)
    {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        int result;
        do
            result = ::fcntl (fd, wait == FileLock::Wait::untilFree ? F_OFD_SETLKW : F_OFD_SETLK, &range);
        while (result != 0 && errno == EINTR);
        return result;
    }

    bool heldByAnother (int error)
    {
        return error == EAGAIN || error == EACCES;
    }
} // namespace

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
    if (setLock (fd, mode == Mode::shared ? F_RDLCK : F_WRLCK, wait) != 0)
    {
        heldElsewhere = heldByAnother (errno);
        ::close (fd);
        fd = -1;
    }
}

bool FileLock::tryExclusive()
{
    if (fd < 0)
        return false;
    if (mode == Mode::exclusive)
        return true;
    if (setLock (fd, F_WRLCK, Wait::no) != 0)
        return false;
    mode = Mode::exclusive;
    return true;
}

void FileLock::backToShared()
{
    // Nobody else holds anything while this lock is exclusive, so this never finds a lock in the way.
    if (fd >= 0 && mode == Mode::exclusive && setLock (fd, F_RDLCK, Wait::no) == 0)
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
