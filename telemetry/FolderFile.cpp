/*
 * Reads, replaces and creates files through POSIX descriptors without following a link in the last
 * part of the path. A read opens first and then judges the opened descriptor, so the file checked
 * is the file read. A replacement is written to a side file and takes the name only on commit.
 */
#include "telemetry/FolderFile.h"

#include "platform/SideFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::telem
{
namespace
{
// O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

/** Reads up to `count` bytes from the descriptor's position; false on a read error. A file that
    shrank since fstat gives what is left. */
bool readUpTo (int fd, std::int64_t count, std::string& bytes)
{
    bytes.clear();
    bytes.reserve ((std::size_t) count);
    char buffer[65536];
    while ((std::int64_t) bytes.size() < count)
    {
        // A count of 100000 is read as 65536 and then 34464 bytes if no read falls short.
        const auto want = (std::size_t) std::min<std::int64_t> ((std::int64_t) sizeof (buffer), count - (std::int64_t) bytes.size());
        const auto got = ::read (fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.append (buffer, (std::size_t) got);
    }
    return true;
}

bool writeAll (int fd, std::string_view bytes)
{
    // write may take only part of the bytes, so the rest is offered again; a result of 0 ends the
    // loop as a failure.
    while (! bytes.empty())
    {
        const auto written = ::write (fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix ((std::size_t) written);
    }
    return true;
}
} // namespace

FolderFile::Content FolderFile::read (const std::filesystem::path& file, std::int64_t maxBytes, Longer longer)
{
    Content content;
    const Descriptor opened { ::open (file.c_str(), readFlags) };
    if (opened.fd < 0)
    {
        // A link fails the open with an error other than ENOENT, so it counts as refused, not
        // missing.
        content.outcome = errno == ENOENT ? Outcome::missing : Outcome::refused;
        return content;
    }
    // Set early so that each return before the last one reports a refusal.
    content.outcome = Outcome::refused;
    struct stat info {};
    if (::fstat (opened.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return content;
    content.fileBytes = (std::int64_t) info.st_size;
    content.modifiedMs = (std::int64_t) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;

    auto count = content.fileBytes;
    if (count > maxBytes)
    {
        if (longer == Longer::refused)
            return content;
        // With 300000 bytes and a bound of 131072 the read starts at 168928. For the head the
        // position stays at 0.
        if (longer == Longer::end && ::lseek (opened.fd, (off_t) (count - maxBytes), SEEK_SET) < 0)
            return content;
        count = maxBytes;
        content.cut = true;
    }
    // A file that grew since fstat is read only as far as it was then.
    if (! readUpTo (opened.fd, count, content.bytes))
    {
        content.bytes.clear();
        return content;
    }
    content.outcome = Outcome::read;
    return content;
}

bool FolderFile::replace (const std::filesystem::path& file, std::string_view bytes)
{
    platform::SideFile side (file);
    {
        // O_EXCL makes the open fail if the name exists. The inner block closes the descriptor
        // before commit().
        const Descriptor created { ::open (side.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644) };
        if (created.fd < 0)
            return false;
        if (! writeAll (created.fd, bytes))
            return false;
    }
    return side.commit();
}

bool FolderFile::createEmpty (const char* file) noexcept
{
    const int fd = ::open (file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        ::close (fd);
        return true;
    }
    struct stat info {};
    // errno still comes from the failed open. lstat looks at the name itself, so a link there
    // gives false.
    return errno == EEXIST && ::lstat (file, &info) == 0 && S_ISREG (info.st_mode);
}

bool FolderFile::isRegular (const std::filesystem::path& file) noexcept
{
    struct stat info {};
    return ::lstat (file.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

} // namespace rev::telem
