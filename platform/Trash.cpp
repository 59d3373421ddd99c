#include "platform/Trash.h"

#include "platform/Folders.h"

#include <atomic>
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
    Trash::BeforeRenameSeam beforeRenameSeam;
    std::atomic<bool> noReplaceUnsupported { false };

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

    /** A trash's two folders, each opened as itself. */
    struct TrashFolders
    {
        OwnFolder files;
        OwnFolder info;

        bool isOpen() const { return files.isOpen() && info.isOpen(); }
    };

    /** Creates `infoName` in "info" exclusively and writes it; false when the name is taken or the
        entry cannot be written (a half-written entry is removed). */
    bool claimInfoEntry (const OwnFolder& info, const std::string& infoName, const std::string& contents, bool& nameTaken)
    {
        nameTaken = false;
        Descriptor created = info.createNew (infoName, 0600);
        if (! created.isOpen())
        {
            nameTaken = errno == EEXIST;
            return false;
        }
        const bool written = ::write (created.get(), contents.data(), contents.size()) == (ssize_t) contents.size();
        const bool closed = ::close (created.release()) == 0;
        if (written && closed)
            return true;
        info.remove (infoName);
        return false;
    }

    /** Renames the entry `name` of `folder` onto `target` in `files` only while `target` is free,
        where the file system cannot say so in the rename itself: a file by a hard link (which fails on
        a taken name) and an unlink; a folder onto an empty folder made there first (which fails on a
        taken name), as rename(2) replaces an empty folder and nothing else. */
    bool renameWithoutReplacing (const OwnFolder& folder, const std::string& name, const OwnFolder& files, const std::string& target)
    {
        const auto item = folder.entry (name);
        if (! item)
            return false;
        if (item->type != OwnFolder::Type::folder)
        {
            if (::linkat (folder.descriptor(), name.c_str(), files.descriptor(), target.c_str(), 0) != 0)
                return false;
            ::unlinkat (folder.descriptor(), name.c_str(), 0);
            return true;
        }
        if (::mkdirat (files.descriptor(), target.c_str(), 0700) != 0)
            return false;
        if (::renameat (folder.descriptor(), name.c_str(), files.descriptor(), target.c_str()) == 0)
            return true;
        const int error = errno;
        ::unlinkat (files.descriptor(), target.c_str(), AT_REMOVEDIR); // only while still empty
        errno = error;
        return false;
    }

    /** Renames the entry `name` of `folder` onto `target` in "files", never replacing what another
        process put there since the name was found free (EEXIST then), or the test's seam in its place;
        errno says why it failed. */
    bool renameItem (const OwnFolder& folder, const std::string& name, const OwnFolder& files, const std::string& target)
    {
        {
            std::lock_guard lock (seamLock);
            if (beforeRenameSeam)
                beforeRenameSeam (files.path() / target);
            if (renameSeam)
            {
                errno = 0;
                return renameSeam (folder.path() / name, files.path() / target);
            }
        }
        if (noReplaceUnsupported.load())
            errno = EINVAL;
        else if (::renameat2 (folder.descriptor(), name.c_str(), files.descriptor(), target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return false;
        return renameWithoutReplacing (folder, name, files, target);
    }

    enum class Moved { yes, no, otherFileSystem };

    /** Claims a free name in `trash` and renames the entry `name` of `folder` into it; the info
        entry's "Path=" value is `pathValue`. A failed rename removes the claim again. */
    Moved moveInto (const TrashFolders& trash, const OwnFolder& folder, const std::string& name, const std::string& pathValue)
    {
        const auto contents = "[Trash Info]\nPath=" + percentEncoded (pathValue)
                            + "\nDeletionDate=" + localTimestamp() + "\n";
        for (int attempt = 1; attempt < 10000; ++attempt)
        {
            const auto candidate = candidateName (name, attempt);
            const auto infoName = candidate + ".trashinfo";
            bool nameTaken = false;
            if (! claimInfoEntry (trash.info, infoName, contents, nameTaken))
            {
                if (nameTaken)
                    continue;
                return Moved::no;
            }
            if (trash.files.entry (candidate))
            {
                // An item without its info entry: leave it and our claim alone, try the next name.
                trash.info.remove (infoName);
                continue;
            }
            if (renameItem (folder, name, trash.files, candidate))
                return Moved::yes;
            const int error = errno;
            trash.info.remove (infoName);
            errno = error;
            if (error == EEXIST)
                continue; // taken since it was looked at: the next name
            return error == EXDEV ? Moved::otherFileSystem : Moved::no;
        }
        return Moved::no;
    }

    /** The user's own Trash, its folders made when missing. The Trash folder is the user's (opened as
        they keep it, a link included); "files" and "info" in it are the Trash's own, never links. */
    TrashFolders homeTrash()
    {
        std::error_code ignored;
        fs::create_directories (trashFolder(), ignored);
        const auto trash = OwnFolder::openChosen (trashFolder());
        return { trash.makeChild ("files"), trash.makeChild ("info") };
    }

    /** The sub-folder `name` of `parent`, made with mode 0700 unless it exists; open only when it is
        a real folder (not a link) of this user, so that nobody else can see into it or swap what
        goes in. */
    OwnFolder privateFolder (const OwnFolder& parent, const std::string& name)
    {
        auto made = parent.makeChild (name, 0700);
        struct stat status {};
        if (! made.isOpen() || ::fstat (made.descriptor(), &status) != 0 || status.st_uid != ::getuid())
            return {};
        return made;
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
    Placement placementOf (const OwnFolder& folder, const std::string& name)
    {
        {
            std::lock_guard lock (seamLock);
            if (volumeTopSeam)
                return { volumeTopSeam (folder.path() / name), folder.path() / name };
        }
        std::error_code error;
        const auto real = fs::canonical (folder.path(), error);
        if (error)
            return {};
        const auto mount = mountOf (real);
        if (! mount)
            return {};
        auto top = real;
        while (top.has_relative_path())
        {
            const auto parent = top.parent_path();
            if (mountOf (parent) != mount)
                break;
            top = parent;
        }
        return { top, real / name };
    }

    /** This user's trash on the volume whose top folder is `top`, made when missing; not open when
        there can be none. An administrator's "$topdir/.Trash" counts only as a real sticky folder. */
    TrashFolders volumeTrash (const fs::path& top)
    {
        const auto volume = OwnFolder::open (top.parent_path(), top.filename());
        const auto uid = std::to_string (::getuid());
        const auto shared = volume.child (".Trash");
        struct stat status {};
        const bool sharedUsable = shared.isOpen() && ::fstat (shared.descriptor(), &status) == 0 && (status.st_mode & S_ISVTX) != 0;
        const auto trash = sharedUsable ? privateFolder (shared, uid) : privateFolder (volume, ".Trash-" + uid);
        return { privateFolder (trash, "files"), privateFolder (trash, "info") };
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
    if (error || ! source.has_filename())
        return false;
    return moveToTrash (OwnFolder::openChosen (source.parent_path()), source.filename().string());
}

bool Trash::moveToTrash (const OwnFolder& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find ('/') != std::string::npos || ! folder.entry (name))
        return false;

    const auto home = homeTrash();
    if (! home.isOpen())
        return false;
    const auto source = folder.path() / name;
    const auto moved = moveInto (home, folder, name, source.string());
    if (moved != Moved::otherFileSystem)
        return moved == Moved::yes;

    const auto placement = placementOf (folder, name);
    if (placement.top.empty())
        return false;
    const auto onVolume = volumeTrash (placement.top);
    return onVolume.isOpen() && moveInto (onVolume, folder, name, pathFromTop (placement.top, placement.item)) == Moved::yes;
}

void Trash::setRenameSeamForTesting (RenameSeam seam)
{
    std::lock_guard lock (seamLock);
    renameSeam = std::move (seam);
}

void Trash::setBeforeRenameSeamForTesting (BeforeRenameSeam seam)
{
    std::lock_guard lock (seamLock);
    beforeRenameSeam = std::move (seam);
}

void Trash::setNoReplaceUnsupportedForTesting (bool unsupported)
{
    noReplaceUnsupported = unsupported;
}

void Trash::setVolumeTopSeamForTesting (VolumeTopSeam seam)
{
    std::lock_guard lock (seamLock);
    volumeTopSeam = std::move (seam);
}

} // namespace rev::platform
