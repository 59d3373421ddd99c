#include "platform/FileLock.h"

#include "platform/OwnFile.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace rev::platform
{

FileLock::FileLock (const std::filesystem::path& lockFile, Wait wait)
{
    // Anything but a regular file of that name locks nothing.
    fd = OwnFile::openLock (lockFile).release();
    lock (wait);
}

FileLock::FileLock (int folder, const std::string& name, Wait wait)
{
    fd = folder >= 0 ? OwnFile::openLockAt (folder, name).release() : -1;
    lock (wait);
}

void FileLock::lock (Wait wait)
{
    if (fd < 0)
        return;
    const int operation = wait == Wait::no ? LOCK_EX | LOCK_NB : LOCK_EX;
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

} // namespace rev::platform
