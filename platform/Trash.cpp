#include "platform/Trash.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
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

    /** The top folder of the file system that holds `item`: the highest folder above it on the same
        device. Empty when `item` cannot be looked at. */
    fs::path fileSystemTop (const fs::path& item)
    {
        {
            std::lock_guard lock (seamLock);
            if (volumeTopSeam)
                return volumeTopSeam (item);
        }
        struct stat status {};
        if (::lstat (item.c_str(), &status) != 0)
            return {};
        auto top = item;
        while (top.has_relative_path())
        {
            const auto parent = top.parent_path();
            struct stat parentStatus {};
            if (::stat (parent.c_str(), &parentStatus) != 0 || parentStatus.st_dev != status.st_dev)
                break;
            top = parent;
        }
        return top;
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

    const auto top = fileSystemTop (source);
    if (top.empty())
        return false;
    const auto onVolume = volumeTrash (top);
    return ! onVolume.empty() && moveInto (onVolume, source, pathFromTop (top, source)) == Moved::yes;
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
