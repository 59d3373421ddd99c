#include "tests/support/OpenCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport
{

OpenCounter::OpenCounter (const std::string& path)
    : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
{
    // Closes watched too: the kernel folds an event into an identical one before it that is not
    // read yet, so opens alone would count as one.
    watching = fd >= 0 && ::inotify_add_watch (fd, path.c_str(), IN_OPEN | IN_CLOSE) >= 0;
}

OpenCounter::~OpenCounter()
{
    if (fd >= 0)
        ::close (fd);
}

int OpenCounter::take()
{
    int opens = 0;
    alignas (inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read (fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += (ssize_t) sizeof (inotify_event) + (ssize_t) event->len;
        }
    return opens;
}

} // namespace testsupport
