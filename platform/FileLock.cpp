#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::platform
{

FileLock::FileLock (const std::filesystem::path& lockFile, Wait wait, Mode lockMode)
    : path (lockFile), mode (lockMode)
{
    // Never through a link (a dangling one would create a file elsewhere) and never waiting on a FIFO:
    // anything but a regular file of that name locks nothing.
    fd = ::open (lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return;
    }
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
    return ::fstat (fd, &locked) == 0 && ::lstat (path.c_str(), &named) == 0 && locked.st_dev == named.st_dev
        && locked.st_ino == named.st_ino;
}

bool FileLock::removeName() const
{
    return mode == Mode::exclusive && isStillNamed() && ::unlink (path.c_str()) == 0;
}

} // namespace rev::platform
