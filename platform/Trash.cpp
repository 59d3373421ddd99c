#include "platform/Trash.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rev::platform
{
namespace
{
    std::mutex seamLock;
    Trash::RenameSeam renameSeam;
    Trash::VolumeTopSeam volumeTopSeam;

    /** The path as a trashinfo "Path=" value: every byte outside the unreserved set and "/" escaped. */
    std::string percentEncoded (const std::string& path)
    {
        static const char* const hex = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : path)
        {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                            || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
            if (plain)
            {
                out += (char) c;
            }
            else
            {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    std::string localTimestamp()
    {
        const auto now = std::time (nullptr);
        std::tm local {};
        ::localtime_r (&now, &local);
        char text[32];
        std::strftime (text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        return text;
    }

    /** Candidate names in the Trash: the item's own name, then "name.2", "name.3", … */
    std::string candidateName (const std::string& base, int attempt)
    {
        return attempt == 1 ? base : base + "." + std::to_string (attempt);
    }

    /** Creates info/<name>.trashinfo exclusively and writes it; false when the name is taken or the
        entry cannot be written (a half-written entry is removed). */
    bool claimInfoEntry (const fs::path& infoFile, const std::string& contents, bool& nameTaken)
    {
        nameTaken = false;
        const int fd = ::open (infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            nameTaken = errno == EEXIST;
            return false;
        }
        const bool written = ::write (fd, contents.data(), contents.size()) == (ssize_t) contents.size();
        const bool closed = ::close (fd) == 0;
        if (written && closed)
            return true;
        std::error_code ignored;
        fs::remove (infoFile, ignored);
        return false;
    }

    /** rename(2), or the test's seam in its place; errno says why it failed. */
    bool renameItem (const fs::path& from, const fs::path& to)
    {
        {
            std::lock_guard lock (seamLock);
            if (renameSeam)
            {
                errno = 0;
                return renameSeam (from, to);
            }
        }
        return ::rename (from.c_str(), to.c_str()) == 0;
    }

    enum class Moved { yes, no, otherFileSystem };

    /** Claims a free name in `trash` (whose "files" and "info" exist) and renames `source` into it;
        the info entry's "Path=" value is `pathValue`. A failed rename removes the claim again. */
    Moved moveInto (const fs::path& trash, const fs::path& source, const std::string& pathValue)
    {
        const auto contents = "[Trash Info]\nPath=" + percentEncoded (pathValue)
                            + "\nDeletionDate=" + localTimestamp() + "\n";
        const auto base = source.filename().string();
        std::error_code error;
        for (int attempt = 1; attempt < 10000; ++attempt)
        {
            const auto name = candidateName (base, attempt);
            const auto infoFile = trash / "info" / (name + ".trashinfo");
            const auto target = trash / "files" / name;
            bool nameTaken = false;
            if (! claimInfoEntry (infoFile, contents, nameTaken))
            {
                if (nameTaken)
                    continue;
                return Moved::no;
            }
            if (fs::exists (fs::symlink_status (target, error)))
            {
                // An item without its info entry: leave it and our claim alone, try the next name.
                fs::remove (infoFile, error);
                continue;
            }
            if (renameItem (source, target))
                return Moved::yes;
            const bool otherFileSystem = errno == EXDEV;
            fs::remove (infoFile, error);
            return otherFileSystem ? Moved::otherFileSystem : Moved::no;
        }
        return Moved::no;
    }

    /** Makes `folder` with mode 0700 unless it exists; true when it is then a real folder (not a
        symbolic link) of this user, so that nobody else can see into it or swap what goes in. */
    bool privateFolder (const fs::path& folder)
    {
        if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat status {};
        return ::lstat (folder.c_str(), &status) == 0 && S_ISDIR (status.st_mode) && status.st_uid == ::getuid();
    }

    /** What tells one mount from another: the device, and the mount's id where the kernel gives it
        (a folder bound elsewhere on the same file system keeps its device, yet rename(2) does not
        cross into it). */
    struct MountId
    {
        dev_t device = 0;
        uint64_t mount = 0;
        bool operator== (const MountId&) const = default;
    };

    std::optional<MountId> mountOf (const fs::path& folder)
    {
        struct statx status {};
        if (::statx (AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0)
            return std::nullopt;
        MountId id;
        id.device = makedev (status.stx_dev_major, status.stx_dev_minor);
        if ((status.stx_mask & STATX_MNT_ID) != 0)
            id.mount = status.stx_mnt_id;
        return id;
    }

    /** Where an item really lies (its folder with every link resolved, then its own name: a link is
        moved as itself) and the top folder of the mount that holds it ($topdir). */
    struct Placement
    {
        fs::path top;
        fs::path item;
    };

    /** Walks up from the item's real folder while the folder above is on the same mount; the path as
        written would stop at a link into the mount instead. Empty when the folder cannot be looked at. */
    Placement placementOf (const fs::path& item)
    {
        {
            std::lock_guard lock (seamLock);
            if (volumeTopSeam)
                return { volumeTopSeam (item), item };
        }
        std::error_code error;
        const auto folder = fs::canonical (item.parent_path(), error);
        if (error)
            return {};
        const auto mount = mountOf (folder);
        if (! mount)
            return {};
        auto top = folder;
        while (top.has_relative_path())
        {
            const auto parent = top.parent_path();
            if (mountOf (parent) != mount)
                break;
            top = parent;
        }
        return { top, folder / item.filename() };
    }

    /** This user's trash on the volume whose top folder is `top`, made when missing; empty when
        there can be none. An administrator's "$topdir/.Trash" counts only as a real sticky folder. */
    fs::path volumeTrash (const fs::path& top)
    {
        const auto uid = std::to_string (::getuid());
        const auto shared = top / ".Trash";
        struct stat status {};
        const bool sharedUsable = ::lstat (shared.c_str(), &status) == 0 && S_ISDIR (status.st_mode)
                               && (status.st_mode & S_ISVTX) != 0;
        const auto trash = sharedUsable ? shared / uid : top / (".Trash-" + uid);
        if (! privateFolder (trash) || ! privateFolder (trash / "files") || ! privateFolder (trash / "info"))
            return {};
        return trash;
    }

    /** A volume's trash names an item by its path from the volume's top folder. */
    std::string pathFromTop (const fs::path& top, const fs::path& source)
    {
        const auto relative = source.lexically_relative (top);
        if (relative.empty() || *relative.begin() == "..")
            return source.string();
        return relative.string();
    }
} // namespace

bool Trash::moveToTrash (const fs::path& item)
{
    std::error_code error;
    const auto source = fs::absolute (item, error).lexically_normal();
    if (error || ! fs::exists (fs::symlink_status (source, error)) || ! source.has_filename())
        return false;

    const auto trash = trashFolder();
    fs::create_directories (trash / "files", error);
    fs::create_directories (trash / "info", error);
    if (! fs::is_directory (trash / "files") || ! fs::is_directory (trash / "info"))
        return false;

    const auto moved = moveInto (trash, source, source.string());
    if (moved != Moved::otherFileSystem)
        return moved == Moved::yes;

    const auto placement = placementOf (source);
    if (placement.top.empty())
        return false;
    const auto onVolume = volumeTrash (placement.top);
    return ! onVolume.empty() && moveInto (onVolume, source, pathFromTop (placement.top, placement.item)) == Moved::yes;
}

void Trash::setRenameSeamForTesting (RenameSeam seam)
{
    std::lock_guard lock (seamLock);
    renameSeam = std::move (seam);
}

void Trash::setVolumeTopSeamForTesting (VolumeTopSeam seam)
{
    std::lock_guard lock (seamLock);
    volumeTopSeam = std::move (seam);
}

} // namespace rev::platform
