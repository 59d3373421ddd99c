#include "platform/OwnFile.h"

#include "platform/SideFile.h"

#include <algorithm>
#include <string>
#include <vector>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rev::platform
{
namespace
{
constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

std::atomic<int (*) (const char*)> openFailure { nullptr };

// Cleared for good once the kernel answers ENOSYS; cleared for a while by the test seam.
std::atomic<bool> kernelResolves { true };
std::atomic<bool> walkForced { false };

int failureFor (const char* name)
{
    if (const auto failure = openFailure.load())
        return failure (name);
    return 0;
}

OwnFile::Outcome outcomeOfOpenError (int error)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
            return OwnFile::Outcome::absent;
        case ELOOP:     // a link under O_NOFOLLOW, or a loop of links
        case ENXIO:     // a socket, or a device without its driver
        case ENODEV:
        case EISDIR:
        case EOVERFLOW:
            return OwnFile::Outcome::refused;
        default:
            return OwnFile::Outcome::unavailable;
    }
}

std::int64_t modifiedMsOf (const struct stat& info)
{
    return (std::int64_t) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
}

/** Reads up to `count` bytes from the descriptor's position; false on a read error. A file that
    shrank since fstat gives what is left. */
bool readUpTo (int fd, std::int64_t count, std::string& bytes)
{
    bytes.clear();
    bytes.reserve ((std::size_t) count);
    char buffer[65536];
    while ((std::int64_t) bytes.size() < count)
    {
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

/** Opens the name for reading and checks what it opened: a regular file, at most `maxBytes` unless
    a longer one may be cut. */
OwnFile::Opened openChecked (int folder, const std::filesystem::path& name, const OwnFile::Rule& rule, bool mayBeLonger)
{
    OwnFile::Opened opened;
    const int flags = readFlags | (rule.links == OwnFile::Links::never ? O_NOFOLLOW : 0);
    Descriptor fd (OwnFile::openNamed (folder, name.c_str(), flags));
    if (! fd.isOpen())
    {
        opened.outcome = outcomeOfOpenError (errno);
        return opened;
    }
    struct stat info {};
    if (::fstat (fd.get(), &info) != 0)
    {
        opened.outcome = OwnFile::Outcome::unavailable;
        return opened;
    }
    opened.outcome = OwnFile::Outcome::refused;
    if (! S_ISREG (info.st_mode))
        return opened;
    opened.fileBytes = (std::int64_t) info.st_size;
    opened.modifiedMs = modifiedMsOf (info);
    if (opened.fileBytes > rule.maxBytes && ! mayBeLonger)
        return opened;
    opened.outcome = OwnFile::Outcome::read;
    opened.descriptor = std::move (fd);
    return opened;
}

std::string sideNameOf (const std::filesystem::path& name)
{
    return hiddenName (name.filename().string(), "part");
}

void syncFolder (int folder)
{
    if (folder == AT_FDCWD)
    {
        const Descriptor here (::open (".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (here.isOpen())
            ::fsync (here.get());
        return;
    }
    ::fsync (folder);
}

/** Copies what is left to read of `from` into `to`; false on a read or write error. */
bool copyAll (int from, int to)
{
    char buffer[65536];
    for (;;)
    {
        const auto got = ::read (from, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (! writeAll (to, { buffer, (std::size_t) got }))
            return false;
    }
}

/** Replaces `name` inside the folder of descriptor `folder` with what `fill` writes into a side
    file there, made exclusively (a taken side name, a link among them, is passed over for another),
    then renamed onto the name in one step. */
template <typename Fill>
bool replaceFilled (int folder, const std::filesystem::path& name, Fill&& fill)
{
    std::string side;
    Descriptor created;
    for (int attempt = 0; attempt < 8 && ! created.isOpen(); ++attempt)
    {
        side = sideNameOf (name);
        created = Descriptor (OwnFile::openNamed (folder, side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (! created.isOpen() && errno != EEXIST)
            return false;
    }
    if (! created.isOpen())
        return false;
    const bool written = fill (created.get()) && ::fsync (created.get()) == 0;
    const bool closed = ::close (created.release()) == 0;
    // One rename: the name holds the old file until this moment and the new one from it.
    if (! written || ! closed || ::renameat (folder, side.c_str(), folder, name.c_str()) != 0)
    {
        const int error = errno;   // the caller's reason, not the clean-up's
        ::unlinkat (folder, side.c_str(), 0);
        errno = error;
        return false;
    }
    syncFolder (folder);
    return true;
}

/** replaceFilled() of `file` in its folder (the working folder when the path names none). */
template <typename Fill>
bool replaceFilled (const std::filesystem::path& file, Fill&& fill)
{
    const auto parent = file.parent_path();
    if (parent.empty())
        return replaceFilled (AT_FDCWD, file, fill);
    const Descriptor folder (OwnFile::openNamed (AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isOpen() && replaceFilled (folder.get(), file.filename(), fill);
}
} // namespace

int OwnFile::openNamed (int folder, const char* name, int flags, unsigned mode)
{
    if (const int error = failureFor (name); error != 0)
    {
        errno = error;
        return -1;
    }
    int fd;
    do
        fd = ::openat (folder, name, flags, (mode_t) mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

namespace
{
/** The components of a relative path below a base, or nothing (errno EXDEV) when it could lead
    out: an absolute path or a "..". "." and empty components (a trailing "/") are dropped. */
bool componentsOf (const std::filesystem::path& relative, std::vector<std::string>& steps)
{
    if (relative.is_absolute() || relative.has_root_name())
    {
        errno = EXDEV;
        return false;
    }
    for (const auto& step : relative)
    {
        const auto name = step.string();
        if (name == "..")
        {
            errno = EXDEV;
            return false;
        }
        if (! name.empty() && name != ".")
            steps.push_back (name);
    }
    return true;
}

int openByKernel (int base, const std::string& relative)
{
    open_how how {};
    how.flags = (std::uint64_t) folderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;)
    {
        const auto fd = (int) ::syscall (SYS_openat2, base, relative.c_str(), &how, sizeof (how));
        // EAGAIN: a rename elsewhere on the file system raced the resolution; it is safe to ask again.
        if (fd < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return fd;
    }
}

int openByWalk (int base, const std::vector<std::string>& steps)
{
    Descriptor current (OwnFile::openNamed (base, ".", folderFlags));
    for (const auto& step : steps)
    {
        Descriptor next (OwnFile::openNamed (current.get(), step.c_str(), folderFlags | O_NOFOLLOW));
        if (! next.isOpen())
            return -1;
        current = std::move (next);
    }
    return current.release();
}
} // namespace

int OwnFile::openFolderBeneath (int base, const std::filesystem::path& relative)
{
    std::vector<std::string> steps;
    if (! componentsOf (relative, steps))
        return -1;
    if (resolverInUse() == Resolver::walk || steps.empty())
        return openByWalk (base, steps);
    // The test seam sees each component, as it does in the walk.
    std::string joined;
    for (const auto& step : steps)
    {
        if (const int error = failureFor (step.c_str()); error != 0)
        {
            errno = error;
            return -1;
        }
        joined += (joined.empty() ? "" : "/") + step;
    }
    const int fd = openByKernel (base, joined);
    if (fd < 0 && errno == ENOSYS)
    {
        kernelResolves = false;
        return openByWalk (base, steps);
    }
    return fd;
}

void OwnFile::setResolverForTesting (Resolver resolver)
{
    walkForced = resolver == Resolver::walk;
}

OwnFile::Resolver OwnFile::resolverInUse()
{
    return kernelResolves.load() && ! walkForced.load() ? Resolver::kernel : Resolver::walk;
}

OwnFile::Content OwnFile::read (const std::filesystem::path& file, const Rule& rule, Longer longer)
{
    return readAt (AT_FDCWD, file, rule, longer);
}

OwnFile::Content OwnFile::readAt (int folder, const std::filesystem::path& name, const Rule& rule, Longer longer)
{
    Content content;
    auto opened = openChecked (folder, name, rule, longer != Longer::refused);
    content.outcome = opened.outcome;
    content.fileBytes = opened.fileBytes;
    content.modifiedMs = opened.modifiedMs;
    if (! opened.isOpen())
        return content;

    auto count = content.fileBytes;
    if (count > rule.maxBytes)
    {
        if (longer == Longer::end && ::lseek (opened.descriptor.get(), (off_t) (count - rule.maxBytes), SEEK_SET) < 0)
        {
            content.outcome = Outcome::unavailable;
            return content;
        }
        count = rule.maxBytes;
        content.cut = true;
    }
    // A file that grew since fstat is read only as far as it was then.
    if (! readUpTo (opened.descriptor.get(), count, content.bytes))
    {
        content.bytes.clear();
        content.outcome = Outcome::unavailable;
    }
    return content;
}

OwnFile::Opened OwnFile::open (const std::filesystem::path& file, const Rule& rule)
{
    return openAt (AT_FDCWD, file, rule);
}

OwnFile::Opened OwnFile::openAt (int folder, const std::filesystem::path& name, const Rule& rule)
{
    return openChecked (folder, name, rule, false);
}

bool OwnFile::replace (const std::filesystem::path& file, std::string_view bytes)
{
    return replaceFilled (file, [bytes] (int fd) { return writeAll (fd, bytes); });
}

bool OwnFile::replaceAt (int folder, const std::filesystem::path& name, std::string_view bytes)
{
    return replaceFilled (folder, name, [bytes] (int fd) { return writeAll (fd, bytes); });
}

bool OwnFile::copy (const std::filesystem::path& from, const std::filesystem::path& to, const Rule& rule)
{
    const auto source = open (from, rule);
    return source.isOpen() && replaceFilled (to, [&source] (int fd) { return copyAll (source.descriptor.get(), fd); });
}

Descriptor OwnFile::createNew (const std::filesystem::path& file)
{
    return Descriptor (openNamed (AT_FDCWD, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

bool OwnFile::append (const std::filesystem::path& file, std::string_view bytes)
{
    return appendAt (AT_FDCWD, file, bytes);
}

bool OwnFile::appendAt (int folder, const std::filesystem::path& name, std::string_view bytes)
{
    const Descriptor fd (openNamed (folder, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (! fd.isOpen())
        return false;
    struct stat info {};
    if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    return writeAll (fd.get(), bytes);
}

Descriptor OwnFile::openLock (const std::filesystem::path& file)
{
    return openLockAt (AT_FDCWD, file);
}

Descriptor OwnFile::openLockAt (int folder, const std::filesystem::path& name)
{
    // Never through a link (a dangling one would create a file elsewhere) and never waiting on a FIFO.
    Descriptor fd (openNamed (folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (! fd.isOpen())
        return fd;
    struct stat info {};
    if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode))
        fd.reset();
    return fd;
}

bool OwnFile::createEmpty (const char* file) noexcept
{
    const int fd = ::open (file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        ::close (fd);
        return true;
    }
    struct stat info {};
    return errno == EEXIST && ::lstat (file, &info) == 0 && S_ISREG (info.st_mode);
}

bool OwnFile::isRegular (const std::filesystem::path& file) noexcept
{
    struct stat info {};
    return ::lstat (file.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

bool OwnFile::namesFileOf (const std::filesystem::path& file, const Descriptor& descriptor) noexcept
{
    struct stat named {}, opened {};
    return ::lstat (file.c_str(), &named) == 0 && ::fstat (descriptor.get(), &opened) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void OwnFile::setOpenFailureForTesting (int (*failure) (const char* name))
{
    openFailure = failure;
}

} // namespace rev::platform
