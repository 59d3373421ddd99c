#pragma once

#include "platform/Descriptor.h"
#include "platform/OwnFile.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rev::platform
{

/** One of the program's folders, opened as a real folder: reached from its base (a folder the user or
    the system names, where links are followed) through every component as itself, never through a
    link (open(base, below), below()); there is no open by a whole path. Everything inside is then listed, read,
    written, renamed and removed relative to the folder's descriptor (openat, fstatat, unlinkat,
    renameat), so that a folder that was replaced by a link, or an entry that is one, never leads out:
    nothing outside the program's folders is ever listed, read through or deleted. An entry is never
    followed either: its type is that of the name itself (a link is a link).

    Each call reports failure plainly (false, nullopt, an empty list, an Outcome) and never throws
    but std::bad_alloc. Any thread; one object on one thread at a time. Movable, not copyable. */
class OwnFolder
{
public:
    enum class Outcome
    {
        open,          // the folder is open
        absent,        // no folder of that name
        refused,       // a link, or something that is not a folder
        unavailable    // it could not be opened now (EACCES, EMFILE, ...)
    };

    /** The type of a name itself, never of what a link points at. */
    enum class Type { regular, folder, link, other };

    struct Entry
    {
        std::string name;
        Type type = Type::other;
        std::int64_t bytes = 0;
        std::int64_t modifiedMs = 0;   // ms since the epoch
    };

    OwnFolder() = default;

    /** Opens the folder `below` inside `base`: `base` as the user or the system names it (links in
        its own path are followed: a base may lie elsewhere through a linked folder), then every
        component of `below` as itself (OwnFile::openFolderBeneath): a link at any component, a ".."
        or an absolute `below` is refused, so that nothing behind a link is reached. Which base a
        path has, and so where links stop being followed, is its entry's in OwnPaths. */
    static OwnFolder open (const std::filesystem::path& base, const std::filesystem::path& below);

    /** open(), making what is missing first: the base with its parents (as named), then each
        component of `below` as itself with `mode` (less the umask). */
    static OwnFolder make (const std::filesystem::path& base, const std::filesystem::path& below, unsigned mode = 0777);

    /** Opens a folder the user chose (a cache root, the desktop) or a base: links in its path are
        followed. Everything below it is reached through below(), never by a longer path. */
    static OwnFolder openChosen (const std::filesystem::path& folder);

    Outcome outcome() const noexcept { return state; }
    bool isOpen() const noexcept { return state == Outcome::open; }

    /** Why the folder is not open: the errno of the open, or of the mkdir that a make could not do
        (EROFS, EACCES, ENOSPC, ...), so that a folder that could not be made is told from one that
        was merely not there. 0 when it is open. */
    int error() const noexcept { return failure; }
    const std::filesystem::path& path() const noexcept { return where; }
    int descriptor() const noexcept { return fd.get(); }

    /** The sub-folder `name` (one component), never through a link; makeChild creates it first when
        missing (with `mode`, less the umask). */
    OwnFolder child (const std::string& name) const;
    OwnFolder makeChild (const std::string& name, unsigned mode = 0777) const;

    /** The folder `relative` below this one, every component as itself (see open()); makeBelow
        creates each missing component first (with `mode`, less the umask). */
    OwnFolder below (const std::filesystem::path& relative) const;
    OwnFolder makeBelow (const std::filesystem::path& relative, unsigned mode = 0777) const;

    /** Every entry but "." and "..", in the file system's order. Empty when the folder is not open
        or cannot be listed. */
    std::vector<Entry> entries() const;

    /** The entry `name` itself; nullopt when there is none or it cannot be looked at. */
    std::optional<Entry> entry (const std::string& name) const;

    bool isRegular (const std::string& name) const;

    /** OwnFile's read, open, replace and append of the entry `name`. */
    OwnFile::Content read (const std::string& name, const OwnFile::Rule& rule,
                           OwnFile::Longer longer = OwnFile::Longer::refused) const;
    OwnFile::Opened openFile (const std::string& name, const OwnFile::Rule& rule) const;
    bool replace (const std::string& name, std::string_view bytes) const;
    bool append (const std::string& name, std::string_view bytes) const;

    /** Creates the file `name` new for writing with `mode`: exclusively and never through a link (a
        name that is taken, a link among them, fails with EEXIST). Closed when it could not be made. */
    Descriptor createNew (const std::string& name, unsigned mode = 0644) const;

    /** Removes the name `name`: a file, a link (never what it points at) or a FIFO; never a folder.
        True when it is gone (also when it was not there). */
    bool remove (const std::string& name) const;

    /** Removes the folder `name` with everything inside, never following a link out of it (a link
        inside goes as a name) nor crossing into another mount (a file system or a bind mount standing
        on a folder inside stays, with the folders that lead to it). A link standing under `name`
        itself is removed as a name. True when it is gone. Nesting deeper than 64 levels is left in
        place (false). */
    bool removeTree (const std::string& name) const;

    /** Removes the sub-folder `name` when it is empty. */
    bool removeEmptyFolder (const std::string& name) const;

    /** Renames `from` to `to` inside the folder, replacing whatever name `to` held. */
    bool rename (const std::string& from, const std::string& to) const;

    /** Renames `from` to `to` inside the folder only when no entry `to` exists (renameat2 with
        RENAME_NOREPLACE; a hard link and an unlink where the file system lacks it), so that of two
        processes claiming one file only one succeeds. */
    bool moveExclusive (const std::string& from, const std::string& to) const;

    /** Sets the entry's modification time (never through a link). */
    bool setModifiedMs (const std::string& name, std::int64_t ms) const;

    /** Removes the hidden side files and old files (SideFile's names) that a write stopped by a crash
        left here, when they are regular files last changed more than `olderThanMs` before `nowMs`
        (older than any write of a running copy). Returns how many went. */
    int removeLeftovers (std::int64_t olderThanMs, std::int64_t nowMs) const;

    /** A file `below` a base: the folder that holds it opened with open(base, its folder), then the
        entry itself read, replaced or removed. */
    static OwnFile::Content readFile (const std::filesystem::path& base, const std::filesystem::path& below, const OwnFile::Rule& rule,
                                      OwnFile::Longer longer = OwnFile::Longer::refused);
    static bool replaceFile (const std::filesystem::path& base, const std::filesystem::path& below, std::string_view bytes);
    static bool removeFile (const std::filesystem::path& base, const std::filesystem::path& below);

    /** For tests: while set, moveExclusive asks this in place of renameat2 (it answers as renameat2
        does, errno included). nullptr restores the system call. */
    static void setExclusiveRenameForTesting (int (*rename) (int folder, const char* from, const char* to));

private:
    OwnFolder (std::filesystem::path folder, Descriptor opened, Outcome outcome, int error = 0);
    static OwnFolder openAt (int parent, const std::filesystem::path& name, const std::filesystem::path& shown, bool followLinks);
    static OwnFolder opened (int fd, const std::filesystem::path& shown);
    bool removeTreeAt (const std::string& name, int depthLeft) const;

    std::filesystem::path where;
    Descriptor fd;
    Outcome state = Outcome::absent;
    int failure = ENOENT;
};

} // namespace rev::platform
