#include "platform/SideFile.h"

#include "platform/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::platform
{

namespace
{
namespace fs = std::filesystem;

constexpr std::size_t hexDigits = 16;
static_assert (sideNameExtraBytes == std::string_view (".").size() + std::string_view (".part-").size() + hexDigits);

/** Syncs the folder, so that a rename inside it survives a power cut. Best effort. */
void syncFolder (const fs::path& folder)
{
    const Descriptor fd (::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync (fd.get());
}

bool renamed (const fs::path& from, const fs::path& to) noexcept
{
    return ::rename (from.c_str(), to.c_str()) == 0;
}

void removeQuietly (const fs::path& file) noexcept
{
    ::unlink (file.c_str());
}

/** True when the target is free or an ordinary file (or a link) that a rename may replace; otherwise
    errno tells why (EISDIR for a folder or other non-file in the way). */
bool replaceable (const fs::path& target)
{
    struct stat info {};
    if (::lstat (target.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode))
        return true;
    errno = EISDIR;
    return false;
}

bool isPresent (const fs::path& file)
{
    struct stat info {};
    return ::lstat (file.c_str(), &info) == 0;
}

/** Gives the target's old file a second name `aside`: a hard link while the target keeps it, or,
    where the file system has none, a rename. */
bool keepOld (const fs::path& target, const fs::path& aside)
{
    if (::linkat (AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0)
        return true;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        return false;
    return renamed (target, aside);
}
} // namespace

std::string hiddenName (const std::string& name, const std::string& tag)
{
    static thread_local std::mt19937_64 random { std::random_device{}() };
    char hex[hexDigits + 1];
    std::snprintf (hex, sizeof (hex), "%016llx", static_cast<unsigned long long> (random()));
    std::string hidden (1, '.');
    hidden.append (name).append (1, '.').append (tag).append (1, '-').append (hex);
    return hidden;
}

fs::path hiddenSibling (const fs::path& target, const std::string& tag)
{
    for (;;)
    {
        auto candidate = target.parent_path() / hiddenName (target.filename().string(), tag);
        if (! isPresent (candidate))
            return candidate;
    }
}

bool isLeftoverName (std::string_view name)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    const auto dash = name.rfind ('-');
    if (dash == std::string_view::npos || name.size() - dash - 1 != hexDigits
        || name.find_first_not_of ("0123456789abcdef", dash + 1) != std::string_view::npos)
        return false;
    const auto head = name.substr (0, dash);
    for (const std::string_view tag : { ".part", ".old" })
        if (head.size() > tag.size() + 1 && head.substr (head.size() - tag.size()) == tag)
            return true;
    return false;
}

bool syncFile (const fs::path& file)
{
    const Descriptor fd (::open (file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (! fd.isOpen())
        return false;
    struct stat info {};
    return ::fstat (fd.get(), &info) == 0 && S_ISREG (info.st_mode) && ::fsync (fd.get()) == 0;
}

SideFile::SideFile (fs::path target) : finalPath (std::move (target)), side (hiddenSibling (finalPath, "part"))
{
}

SideFile::~SideFile()
{
    discard();
}

void SideFile::discard() noexcept
{
    if (! done)
        removeQuietly (side);
}

bool SideFile::commit()
{
    return commitAll ({ this });
}

bool SideFile::commitAll (const std::vector<SideFile*>& files, std::vector<Failure>* failures)
{
    bool failed = false;
    const auto noteFailure = [&] (const SideFile* file) {
        failed = true;
        if (failures != nullptr)
            failures->push_back ({ file, file->done ? EALREADY : errno });
    };
    const auto fail = [&files] {
        for (auto* file : files)
            file->discard();
        return false;
    };
    // Every file is checked, so that all that cannot be committed are known at once.
    for (const auto* file : files)
        if (file->done || ! replaceable (file->finalPath) || ! syncFile (file->side))
            noteFailure (file);
    if (failed)
        return fail();

    // A single file needs nothing to roll back to: its one rename either happens or not.
    struct Kept { fs::path target, aside; };
    std::vector<Kept> kept;
    std::vector<const SideFile*> placed;
    const auto rollBack = [&] {
        for (const auto* file : placed)
        {
            const auto old = std::find_if (kept.begin(), kept.end(), [file] (const Kept& k) { return k.target == file->finalPath; });
            if (old != kept.end())
                renamed (old->aside, old->target);
            else
                removeQuietly (file->finalPath);
        }
        for (const auto& k : kept)
            if (isPresent (k.aside) && ! isPresent (k.target))
                renamed (k.aside, k.target); // an old file that stepped aside by a rename
            else if (isPresent (k.aside))
                removeQuietly (k.aside);
        return fail();
    };
    if (files.size() > 1)
        for (const auto* file : files)
        {
            if (! isPresent (file->finalPath))
                continue;
            Kept old { file->finalPath, hiddenSibling (file->finalPath, "old") };
            if (! keepOld (old.target, old.aside))
            {
                noteFailure (file);
                return rollBack();
            }
            kept.push_back (std::move (old));
        }
    for (auto* file : files)
    {
        if (! renamed (file->side, file->finalPath))
        {
            noteFailure (file);
            return rollBack();
        }
        placed.push_back (file);
    }

    for (auto* file : files)
        file->done = true;
    for (const auto& old : kept)
        removeQuietly (old.aside);
    for (const auto* file : files)
        syncFolder (file->finalPath.parent_path());
    return true;
}

} // namespace rev::platform
