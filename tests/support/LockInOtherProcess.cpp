#include "tests/support/LockInOtherProcess.h"

#include "platform/FileLock.h"

#include <chrono>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{

namespace
{
    /** Makes `lock` exclusive and shared again until `released` ends, keeping it alone for `aloneMs`
        each time. */
    void switchUntilReleased (rev::platform::FileLock& lock, int released, int aloneMs)
    {
        pollfd told { released, POLLIN, 0 };
        while (::poll (&told, 1, 0) == 0)
            if (lock.tryExclusive())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (aloneMs));
                lock.backToShared();
            }
    }
} // namespace

LockInOtherProcess::LockInOtherProcess (const std::string& lockFile, bool shared, int switchAloneMs)
{
    int ready[2];
    if (::pipe (ready) != 0 || ::pipe (release) != 0)
        return;
    child = ::fork();
    if (child == 0)
    {
        // Only the two ends of its own: a write end of another holder's release pipe kept open here
        // would keep that holder's child waiting for ever.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1] && fd != release[0])
                ::close (fd);
        using rev::platform::FileLock;
        FileLock lock (lockFile, FileLock::Wait::untilFree, shared ? FileLock::Mode::shared : FileLock::Mode::exclusive);
        const char held = lock.isLocked() ? 1 : 0;
        (void) ::write (ready[1], &held, 1);
        if (switchAloneMs >= 0)
            switchUntilReleased (lock, release[0], switchAloneMs);
        char ignored;
        (void) ::read (release[0], &ignored, 1); // returns when the parent closes its end
        ::_exit (0);
    }
    ::close (ready[1]);
    ::close (release[0]);
    char held = 0;
    locked = ::read (ready[0], &held, 1) == 1 && held == 1;
    ::close (ready[0]);
}

LockInOtherProcess::~LockInOtherProcess()
{
    ::close (release[1]);
    if (child > 0)
        ::waitpid (child, nullptr, 0);
}

} // namespace testsupport
