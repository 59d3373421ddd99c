/*
 * Gathers bytes in a 1 MiB buffer, checksums them on the way in and writes them to a side file.
 * finish completes it in a fixed order: checksum, flush, fsync, close, rename. fd doubles as the
 * state: while it is open the destructor still has a side file to remove, and once finish sets it
 * to -1 the destructor does nothing.
 */
#include "rvb/model/SideFileWriter.h"

#include "rvb/model/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace rvb
{
namespace
{
    constexpr size_t bufferBytes = size_t { 1 } << 20;
} // namespace

SideFileWriter::SideFileWriter (std::string path, std::string whatItIs)
    : finalPath (std::move (path)), sidePath (finalPath + ".part"), what (std::move (whatItIs))
{
    // A side file left by an earlier run is replaced; O_EXCL keeps us from writing through a link.
    ::unlink (sidePath.c_str());
    fd = ::open (sidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        failed ("can't create");
    buffer.reserve (bufferBytes);
}

SideFileWriter::~SideFileWriter()
{
    if (fd >= 0)
    {
        ::close (fd);
        ::unlink (sidePath.c_str());
    }
}

void SideFileWriter::put (const void* data, size_t bytes)
{
    crc.update (data, bytes);
    auto* from = static_cast<const char*> (data);
    while (bytes > 0)
    {
        // A full buffer is flushed at once, so each pass finds room here. With 1,048,570 bytes
        // held, 10 more are split into 6, a flush, then 4.
        const auto n = std::min (bytes, bufferBytes - buffer.size());
        buffer.append (from, n);
        from += n;
        bytes -= n;
        if (buffer.size() == bufferBytes)
            flush();
    }
}

void SideFileWriter::finish()
{
    unsigned char trailer[4];
    littleendian::putU32 (trailer, crc.value());
    // Appended directly, not through put, so that the checksum doesn't cover itself.
    buffer.append (reinterpret_cast<const char*> (trailer), sizeof trailer);
    flush();
    if (::fsync (fd) != 0)
        failed ("can't write");
    const int closing = fd;
    // Cleared before the close, so that a failure from here on can't make the destructor close the
    // descriptor again.
    fd = -1;
    if (::close (closing) != 0)
    {
        ::unlink (sidePath.c_str());
        failed ("can't write");
    }
    if (std::rename (sidePath.c_str(), finalPath.c_str()) != 0)
    {
        // unlink may overwrite errno, which failed reads for the reason it reports.
        const int error = errno;
        ::unlink (sidePath.c_str());
        errno = error;
        failed ("can't put in place");
    }
}

void SideFileWriter::flush()
{
    for (size_t at = 0; at < buffer.size();)
    {
        // write may take fewer bytes than offered, so the loop advances by what was accepted.
        const auto wrote = ::write (fd, buffer.data() + at, buffer.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            failed ("can't write");
        at += static_cast<size_t> (wrote);
    }
    buffer.clear();
}

void SideFileWriter::failed (const char* action) const
{
    throw std::runtime_error (std::string (action) + " " + what + " \"" + finalPath + "\": " + std::strerror (errno));
}

} // namespace rvb
