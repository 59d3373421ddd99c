#include "platform/Trash.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rev::platform
{
namespace
{
    std::mutex seamLock;
    Trash::RenameSeam renameSeam;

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

    bool renameItem (const fs::path& from, const fs::path& to)
    {
        {
            std::lock_guard lock (seamLock);
            if (renameSeam)
                return renameSeam (from, to);
        }
        return ::rename (from.c_str(), to.c_str()) == 0;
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

    const auto contents = "[Trash Info]\nPath=" + percentEncoded (source.string())
                        + "\nDeletionDate=" + localTimestamp() + "\n";
    const auto base = source.filename().string();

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
            return false;
        }
        if (fs::exists (fs::symlink_status (target, error)))
        {
            // An item without its info entry: leave it and our claim alone, try the next name.
            fs::remove (infoFile, error);
            continue;
        }
        if (renameItem (source, target))
            return true;
        fs::remove (infoFile, error);
        return false;
    }
    return false;
}

void Trash::setRenameSeamForTesting (RenameSeam seam)
{
    std::lock_guard lock (seamLock);
    renameSeam = std::move (seam);
}

} // namespace rev::platform
