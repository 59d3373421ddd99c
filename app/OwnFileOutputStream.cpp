/*
 * Sends bytes straight to a borrowed descriptor; after one failed write or seek nothing more is
 * written, and a later successful seek does not clear the failure.
 */
#include "app/OwnFileOutputStream.h"

#include <cerrno>
#include <unistd.h>

namespace rev
{

bool OwnFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || newPosition < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return ok = false;
    position = newPosition;
    return true;
}

bool OwnFileOutputStream::write (const void* data, size_t bytes)
{
    const auto* from = static_cast<const char*> (data);
    while (bytes > 0 && ok)
    {
        const auto written = fd < 0 ? -1 : ::write (fd, from, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ok = false;
        else
        {
            // After a partial write, say 1000 of 4096 bytes, the loop continues with the remaining
            // 3096.
            from += written;
            bytes -= (size_t) written;
            position += written;
        }
    }
    return ok;
}

} // namespace rev
