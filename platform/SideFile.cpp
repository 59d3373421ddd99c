#include "platform/SideFile.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace rev::platform
{

namespace
{
namespace fs = std::filesystem;

/** Syncs the folder, so that a rename inside it survives a power cut. Best effort. */
void syncFolder (const fs::path& folder)
{
    const int fd = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd);
    ::close (fd);
}

bool renamed (const fs::path& from, const fs::path& to) noexcept
{
    return ::rename (from.c_str(), to.c_str()) == 0;
}

void removeQuietly (const fs::path& file) noexcept
{
    std::error_code ignored;
    fs::remove (file, ignored);
}

/** True when the target is free or an ordinary file (or a link) that a rename may replace. */
bool replaceable (const fs::path& target)
{
    std::error_code error;
    const auto status = fs::symlink_status (target, error);
    if (error && status.type() != fs::file_type::not_found)
        return false;
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular
           || status.type() == fs::file_type::symlink;
}

bool isPresent (const fs::path& file)
{
    std::error_code error;
    return fs::symlink_status (file, error).type() != fs::file_type::not_found && ! error;
}
} // namespace

fs::path hiddenSibling (const fs::path& target, const std::string& tag)
{
    static thread_local std::mt19937_64 random { std::random_device{}() };
    for (;;)
    {
        char hex[17];
        std::snprintf (hex, sizeof (hex), "%016llx", static_cast<unsigned long long> (random()));
        std::string name (1, '.');
        name.append (target.filename().string()).append (1, '.').append (tag).append (1, '-').append (hex);
        auto candidate = target.parent_path() / name;
        if (! isPresent (candidate))
            return candidate;
    }
}

bool syncFile (const fs::path& file)
{
    const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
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

bool SideFile::commitAll (const std::vector<SideFile*>& files)
{
    const auto fail = [&files] {
        for (auto* file : files)
            file->discard();
        return false;
    };
    for (const auto* file : files)
        if (file->done || ! replaceable (file->finalPath) || ! syncFile (file->side))
            return fail();

    // The old files step aside first, so that a failure half-way can put every one of them back.
    struct Moved { fs::path target, aside; };
    std::vector<Moved> movedAside;
    std::vector<const SideFile*> placed;
    const auto rollBack = [&] {
        for (const auto* file : placed)
            removeQuietly (file->finalPath);
        for (const auto& moved : movedAside)
            renamed (moved.aside, moved.target);
        return fail();
    };
    for (const auto* file : files)
    {
        if (! isPresent (file->finalPath))
            continue;
        Moved moved { file->finalPath, hiddenSibling (file->finalPath, "old") };
        if (! renamed (moved.target, moved.aside))
            return rollBack();
        movedAside.push_back (std::move (moved));
    }
    for (auto* file : files)
    {
        if (! renamed (file->side, file->finalPath))
            return rollBack();
        placed.push_back (file);
    }

    for (auto* file : files)
        file->done = true;
    for (const auto& moved : movedAside)
        removeQuietly (moved.aside);
    for (const auto* file : files)
        syncFolder (file->finalPath.parent_path());
    return true;
}

} // namespace rev::platform
