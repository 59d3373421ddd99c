/*
 * Works inside a folder through its open descriptor, so that names are looked up in that very
 * folder even when its path is renamed or replaced meanwhile. The base folder is opened by path
 * and may be a link; whatever lies below is opened without following links. A folder that could
 * not be opened is still an object: it keeps its outcome and errno, hands them to the folders
 * reached from it, and its operations fail or give nothing, so a chain of calls needs one check at
 * its end. File contents go through OwnFile; listing, removing, moving and dating are done here
 * relative to the descriptor.
 */
#include "platform/OwnFolder.h"

#include "platform/SideFile.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>
#include <system_error>
#include <unistd.h>

namespace rev::platform
{
namespace
{
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
// Bounds the recursion of removeTree, and with it the descriptors held at once, since each level
// keeps its folder open. The named folder is level 1; a folder at level 65 makes the removal fail.
constexpr int maxTreeDepth = 64;

int systemExclusiveRename (int folder, const char* from, const char* to)
{
    return ::renameat2 (folder, from, folder, to, RENAME_NOREPLACE);
}

// Atomic because a test may swap it while another thread is in moveExclusive.
std::atomic<int (*) (int, const char*, const char*)> exclusiveRename { systemExclusiveRename };

OwnFolder::Outcome outcomeOfError (int error)
{
    switch (error)
    {
        case ENOENT:
            return OwnFolder::Outcome::absent;
        case ELOOP:     // a link under O_NOFOLLOW or RESOLVE_NO_SYMLINKS
        case ENOTDIR:   // a file, a FIFO, a device
        case EXDEV:     // a path that would lead out of its base
            return OwnFolder::Outcome::refused;
        // Errors such as EMFILE or EACCES say nothing about what stands under the name, so they
        // must not pass for absent or refused.
        default:
            return OwnFolder::Outcome::unavailable;
    }
}

OwnFolder::Type typeOf (mode_t mode)
{
    if (S_ISREG (mode))
        return OwnFolder::Type::regular;
    if (S_ISDIR (mode))
        return OwnFolder::Type::folder;
    if (S_ISLNK (mode))
        return OwnFolder::Type::link;
    return OwnFolder::Type::other;
}

bool isDotOrDotDot (const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

/** The device and the mount of an open folder: a folder bound elsewhere on the same file system keeps
    its device, so the mount's id is compared too where the kernel gives it. Nullopt when it cannot be
    looked at. */
std::optional<std::pair<dev_t, std::uint64_t>> mountOf (int folder)
{
    struct statx status {};
    if (::statx (folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    // Without a mount id from the kernel both sides of a comparison get 0, which leaves the device
    // alone to decide.
    const auto mount = (status.stx_mask & STATX_MNT_ID) != 0 ? (std::uint64_t) status.stx_mnt_id : 0;
    return std::pair { makedev (status.stx_dev_major, status.stx_dev_minor), mount };
}
} // namespace

OwnFolder::OwnFolder (std::filesystem::path folder, Descriptor opened, Outcome outcome, int error)
    : where (std::move (folder)), fd (std::move (opened)), state (outcome), failure (outcome == Outcome::open ? 0 : error)
{
}

// Only `name` is opened, relative to `parent`; `shown` is merely the path the object remembers.
// O_NOFOLLOW covers the last component alone, so a caller that must not pass through links gives a
// single name.
OwnFolder OwnFolder::openAt (int parent, const std::filesystem::path& name, const std::filesystem::path& shown, bool followLinks)
{
    Descriptor opened (OwnFile::openNamed (parent, name.c_str(), folderFlags | (followLinks ? 0 : O_NOFOLLOW)));
    if (! opened.isOpen())
        return OwnFolder (shown, {}, outcomeOfError (errno), errno);
    return OwnFolder (shown, std::move (opened), Outcome::open);
}

// Takes over `fd`; a negative one becomes a folder that is not open, with its outcome drawn from
// errno.
OwnFolder OwnFolder::opened (int fd, const std::filesystem::path& shown)
{
    if (fd < 0)
        return OwnFolder (shown, {}, outcomeOfError (errno), errno);
    return OwnFolder (shown, Descriptor (fd), Outcome::open);
}

OwnFolder OwnFolder::open (const std::filesystem::path& base, const std::filesystem::path& below)
{
    return openChosen (base).below (below);
}

OwnFolder OwnFolder::make (const std::filesystem::path& base, const std::filesystem::path& below, unsigned mode)
{
    std::error_code ignored;
    // A failure needs no handling here: if the base is still missing, opening it next reports
    // that.
    std::filesystem::create_directories (base, ignored);
    return openChosen (base).makeBelow (below, mode);
}

OwnFolder OwnFolder::openChosen (const std::filesystem::path& folder)
{
    return openAt (AT_FDCWD, folder, folder, true);
}

OwnFolder OwnFolder::child (const std::string& name) const
{
    if (! isOpen())
        return OwnFolder (where / name, {}, state, failure);
    // One plain component only: in "a/b" a link at "a" would be followed despite O_NOFOLLOW, and
    // ".." would lead out of this folder.
    if (name.empty() || name.find ('/') != std::string::npos || name == "." || name == "..")
        return OwnFolder (where / name, {}, Outcome::refused, EINVAL);
    return openAt (fd.get(), name, where / name, false);
}

OwnFolder OwnFolder::makeChild (const std::string& name, unsigned mode) const
{
    // Making comes first and may fail with EEXIST, which is the usual case; child() then decides
    // whether what stands there is a folder and not a link. A name with a slash is never made, and
    // child() refuses it.
    const int made = isOpen() && name.find ('/') == std::string::npos ? ::mkdirat (fd.get(), name.c_str(), (mode_t) mode) : 0;
    const int makeError = made != 0 ? errno : 0;
    auto reached = child (name);
    // A folder that is not there because it could not be made says why it could not.
    if (reached.state == Outcome::absent && makeError != 0 && makeError != EEXIST)
        reached.failure = makeError;
    return reached;
}

OwnFolder OwnFolder::below (const std::filesystem::path& relative) const
{
    if (! isOpen())
        return OwnFolder (where / relative, {}, state, failure);
    return opened (OwnFile::openFolderBeneath (fd.get(), relative), (where / relative).lexically_normal());
}

// Makes and enters one component at a time, so that each folder is made inside one already opened
// without following a link. "a/./b/" makes "a", then "b"; the "." and the empty last part are
// skipped. In "a/../b" the ".." is refused, and "b" inherits that refusal without being made,
// though "a" stays.
OwnFolder OwnFolder::makeBelow (const std::filesystem::path& relative, unsigned mode) const
{
    if (relative.is_absolute())
        return OwnFolder (where / relative, {}, Outcome::refused, EXDEV);
    // A second descriptor of this folder to start from, as the loop replaces `reached` at each
    // step while this object stays as it is.
    auto reached = below (".");
    for (const auto& step : relative)
        if (const auto name = step.string(); ! name.empty() && name != ".")
            reached = reached.makeChild (name, mode);
    return reached;
}

// An empty result can also mean that the folder is not open or could not be listed, so it does not
// prove the folder empty.
std::vector<OwnFolder::Entry> OwnFolder::entries() const
{
    std::vector<Entry> found;
    if (! isOpen())
        return found;
    // A descriptor of its own for the listing, so that the folder's stays where it is.
    const int listed = OwnFile::openNamed (fd.get(), ".", folderFlags);
    if (listed < 0)
        return found;
    // From here the listing owns the descriptor and closedir() closes it; only when fdopendir()
    // fails is it closed by hand.
    DIR* listing = ::fdopendir (listed);
    if (listing == nullptr)
    {
        ::close (listed);
        return found;
    }
    while (const auto* item = ::readdir (listing))
    {
        if (isDotOrDotDot (item->d_name))
            continue;
        struct stat info {};
        // Looks at a link itself, not its target. An item that vanished since readdir() returned
        // it is left out.
        if (::fstatat (fd.get(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12000 + 345 = 12345.
        found.push_back ({ item->d_name, typeOf (info.st_mode), (std::int64_t) info.st_size,
                           (std::int64_t) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000 });
    }
    ::closedir (listing);
    return found;
}

// When the lookup fails in an open folder, errno still tells why; removeTreeAt relies on it to
// tell a missing name from an error.
std::optional<OwnFolder::Entry> OwnFolder::entry (const std::string& name) const
{
    struct stat info {};
    if (! isOpen() || ::fstatat (fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Entry { name, typeOf (info.st_mode), (std::int64_t) info.st_size,
                   (std::int64_t) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000 };
}

bool OwnFolder::isRegular (const std::string& name) const
{
    const auto found = entry (name);
    return found && found->type == Type::regular;
}

OwnFile::Content OwnFolder::read (const std::string& name, const OwnFile::Rule& rule, OwnFile::Longer longer) const
{
    if (! isOpen())
    {
        OwnFile::Content content;
        // A file in a missing folder is simply absent, while one in a folder that could not be
        // opened now is unavailable, so the caller keeps what it has.
        content.outcome = state == Outcome::absent ? OwnFile::Outcome::absent
                        : state == Outcome::refused ? OwnFile::Outcome::refused : OwnFile::Outcome::unavailable;
        return content;
    }
    return OwnFile::readAt (fd.get(), name, rule, longer);
}

OwnFile::Opened OwnFolder::openFile (const std::string& name, const OwnFile::Rule& rule) const
{
    if (! isOpen())
    {
        OwnFile::Opened opened;
        opened.outcome = state == Outcome::absent ? OwnFile::Outcome::absent
                       : state == Outcome::refused ? OwnFile::Outcome::refused : OwnFile::Outcome::unavailable;
        return opened;
    }
    return OwnFile::openAt (fd.get(), name, rule);
}

bool OwnFolder::replace (const std::string& name, std::string_view bytes) const
{
    return isOpen() && OwnFile::replaceAt (fd.get(), name, bytes);
}

bool OwnFolder::append (const std::string& name, std::string_view bytes) const
{
    return isOpen() && OwnFile::appendAt (fd.get(), name, bytes);
}

Descriptor OwnFolder::createNew (const std::string& name, unsigned mode) const
{
    if (! isOpen())
        return {};
    // O_EXCL makes a taken name fail, even one held by a dangling link. The process's umask still
    // narrows `mode`.
    return Descriptor (OwnFile::openNamed (fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
}

// A name that is already gone counts as removed. A link is removed itself, its target untouched,
// and a folder makes this fail.
bool OwnFolder::remove (const std::string& name) const
{
    return isOpen() && (::unlinkat (fd.get(), name.c_str(), 0) == 0 || errno == ENOENT);
}

bool OwnFolder::removeTree (const std::string& name) const
{
    return isOpen() && removeTreeAt (name, maxTreeDepth);
}

bool OwnFolder::removeTreeAt (const std::string& name, int depthLeft) const
{
    const auto self = entry (name);
    if (! self)
        return errno == ENOENT;
    // A link to a folder has the type link, so it is unlinked here and never descended into.
    if (self->type != Type::folder)
        return remove (name);
    if (depthLeft <= 0)
        return false;
    // Opened without following links, so a link put in the folder's place since entry() looked is
    // refused rather than emptied.
    const auto inside = child (name);
    if (! inside.isOpen())
        return false;
    // A file system mounted inside is someone else's: its files are never removed from here.
    const auto here = mountOf (fd.get());
    if (! here || mountOf (inside.descriptor()) != here)
        return false;
    bool whole = true;
    // The removal stands before `&& whole`, so that one failure does not stop the others from
    // being tried.
    for (const auto& item : inside.entries())
        whole = (item.type == Type::folder ? inside.removeTreeAt (item.name, depthLeft - 1) : inside.remove (item.name)) && whole;
    // If the listing failed and came back empty, `whole` is still true, but removing a folder that
    // has content fails, so the result is false all the same.
    return whole && removeEmptyFolder (name);
}

bool OwnFolder::removeEmptyFolder (const std::string& name) const
{
    return isOpen() && (::unlinkat (fd.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// An existing file `to` is replaced; moveExclusive is the one that keeps it.
bool OwnFolder::rename (const std::string& from, const std::string& to) const
{
    return isOpen() && ::renameat (fd.get(), from.c_str(), fd.get(), to.c_str()) == 0;
}

bool OwnFolder::moveExclusive (const std::string& from, const std::string& to) const
{
    if (! isOpen())
        return false;
    if (exclusiveRename.load() (fd.get(), from.c_str(), to.c_str()) == 0)
        return true;
    // Only these two errors mean that the exclusive rename is not supported here. Others, EEXIST
    // among them, are the final answer.
    if (errno != ENOTSUP && errno != EINVAL)
        return false;
    // No exclusive rename on this file system: a hard link fails as well when `to` exists.
    if (::linkat (fd.get(), from.c_str(), fd.get(), to.c_str(), 0) == 0)
    {
        ::unlinkat (fd.get(), from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST || errno == ENOENT)
        return false;
    // Reached when a hard link is not possible either, as for a folder. A name that is taken, even
    // by a dangling link, stops the move, because the plain rename below could replace it.
    struct stat target {};
    if (::fstatat (fd.get(), to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    return rename (from, to);
}

bool OwnFolder::setModifiedMs (const std::string& name, std::int64_t ms) const
{
    if (! isOpen())
        return false;
    // The access time is left alone. 1500 ms become 1 s and 500 * 1000000 = 500000000 ns.
    const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) (ms / 1000), (long) (ms % 1000) * 1000000 } };
    return ::utimensat (fd.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int OwnFolder::removeLeftovers (std::int64_t olderThanMs, std::int64_t nowMs) const
{
    int removed = 0;
    // The age must exceed the limit: at `nowMs` 10000 a file modified at 4000 is 6000 old, so it
    // goes with a limit of 5999 and stays with 6000. One dated in the future has a negative age
    // and stays for any limit from 0 up.
    for (const auto& item : entries())
        if (item.type == Type::regular && isLeftoverName (item.name) && nowMs - item.modifiedMs > olderThanMs && remove (item.name))
            ++removed;
    return removed;
}

OwnFile::Content OwnFolder::readFile (const std::filesystem::path& base, const std::filesystem::path& below,
                                      const OwnFile::Rule& rule, OwnFile::Longer longer)
{
    // For "a/b/c" the folder "a/b" is opened below the base and "c" read in it; for a bare "c" the
    // parent is empty, which opens the base again.
    return open (base, below.parent_path()).read (below.filename().string(), rule, longer);
}

bool OwnFolder::replaceFile (const std::filesystem::path& base, const std::filesystem::path& below, std::string_view bytes)
{
    return open (base, below.parent_path()).replace (below.filename().string(), bytes);
}

bool OwnFolder::removeFile (const std::filesystem::path& base, const std::filesystem::path& below)
{
    return open (base, below.parent_path()).remove (below.filename().string());
}

void OwnFolder::setExclusiveRenameForTesting (int (*rename) (int, const char*, const char*))
{
    exclusiveRename = rename != nullptr ? rename : systemExclusiveRename;
}

} // namespace rev::platform
