/*
 * Reads with pread at an offset kept in the object, so the descriptor's own file offset is neither
 * used nor moved and a seek is only an assignment.
 */
#include "app/OwnFileInputStream.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rev
{

OwnFileInputStream::OwnFileInputStream (const juce::File& file, const platform::OwnFile::Rule& rule)
    : opened (platform::OwnFile::open (file.getFullPathName().toStdString(), rule))
{
}

OwnFileInputStream::OwnFileInputStream (platform::OwnFile::Opened file) : opened (std::move (file))
{
}

juce::int64 OwnFileInputStream::getTotalLength()
{
    struct stat info {};
    if (! openedOk() || ::fstat (opened.descriptor.get(), &info) != 0)
        return 0;
    return (juce::int64) info.st_size;
}

bool OwnFileInputStream::isExhausted()
{
    // Measured afresh at each call, so a file that has grown can be read on; an unopened stream
    // counts as exhausted at once.
    return position >= getTotalLength();
}

int OwnFileInputStream::read (void* destination, int maxBytes)
{
    if (! openedOk() || maxBytes <= 0)
        return 0;
    ssize_t got;
    do
        got = ::pread (opened.descriptor.get(), destination, (size_t) maxBytes, (off_t) position);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    position += got;
    return (int) got;
}

bool OwnFileInputStream::setPosition (juce::int64 newPosition)
{
    if (! openedOk() || newPosition < 0)
        return false;
    // A place past the end is accepted; read then returns 0.
    position = newPosition;
    return true;
}

} // namespace rev
