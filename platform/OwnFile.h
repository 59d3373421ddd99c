#pragma once

#include "platform/Descriptor.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rev::platform
{

/** The one way the program opens, reads, appends to, creates and replaces a file of its own folders,
    and opens a file a user hands it. Every process of the program shares those folders, and anything
    that can write to the user's files may have left something else under one of their names: a FIFO
    or a device (a reader would wait for ever, or never reach the end), a link (to a file elsewhere
    that a reader would take in, or a writer would overwrite), or a file far larger than the program
    ever writes. So:

    - a read opens without waiting (O_NONBLOCK), never through a link unless the rule allows a link
      to a regular file, checks the opened descriptor (fstat) for a regular file and takes at most
      the rule's budget;
    - a replace fills a side file in the same folder that no link can stand in for (created
      exclusively) and renames it onto the name in one step, so that the name always holds the old
      content or the new one and is never missing, and a link of that name is replaced, never
      written through;
    - an append opens the name itself (never a link, never waiting on a FIFO) and writes only to a
      regular file.

    A read says apart a file that is not there, one that is refused (not a regular file, or over the
    budget) and one that could not be read now (out of descriptors, no permission, an I/O error), so
    that a caller keeps what it has in the last case rather than taking defaults for the user's file.
    OwnPaths lists every path the program opens under its own folders with its rule; OwnFolder does
    the same inside one opened folder.

    Any thread; nothing throws but std::bad_alloc; no state but the test seam. */
class OwnFile
{
public:
    /** Whether a link standing under the name is followed. */
    enum class Links
    {
        never,          // the program's own files: a link is refused, never read or written through
        toRegularFile   // files users link themselves (the settings file): followed, to a regular file only
    };

    /** How one kind of file may be read: at most `maxBytes`, links as `links` says. */
    struct Rule
    {
        std::int64_t maxBytes = 0;
        Links links = Links::never;
    };

    /** What a file longer than the budget gives. */
    enum class Longer
    {
        refused,   // nothing: the file is not one of the program's
        head,      // its first `maxBytes` bytes
        end        // its last `maxBytes` bytes (a list whose newest lines come last)
    };

    enum class Outcome
    {
        read,          // the file is there (and `bytes` hold it, or the part `Longer` allows)
        absent,        // no file of that name (a dangling link counts as none)
        refused,       // a link where none is followed, a FIFO, a device, a folder, or over the budget
        unavailable    // it could not be read now (EMFILE, EACCES, EIO, ...): keep what you have
    };

    struct Content
    {
        Outcome outcome = Outcome::absent;
        std::string bytes;
        std::int64_t fileBytes = 0;    // the file's whole size
        std::int64_t modifiedMs = 0;   // its modification time, ms since the epoch
        bool cut = false;              // `bytes` hold only part of a longer file

        bool wasRead() const { return outcome == Outcome::read; }
    };

    /** A regular file opened for a reader that streams it (the descriptor is positioned at 0). */
    struct Opened
    {
        Outcome outcome = Outcome::absent;   // `read` when `descriptor` is open
        Descriptor descriptor;
        std::int64_t fileBytes = 0;
        std::int64_t modifiedMs = 0;

        bool isOpen() const { return outcome == Outcome::read; }
    };

    /** Reads the regular file `file` under `rule`. */
    static Content read (const std::filesystem::path& file, const Rule& rule, Longer longer = Longer::refused);

    /** read() of `name` inside the folder of descriptor `folder` (AT_FDCWD for the working folder). */
    static Content readAt (int folder, const std::filesystem::path& name, const Rule& rule, Longer longer = Longer::refused);

    /** Opens the regular file `file` under `rule`; a file over the budget is refused. */
    static Opened open (const std::filesystem::path& file, const Rule& rule);
    static Opened openAt (int folder, const std::filesystem::path& name, const Rule& rule);

    /** Replaces `file` with `bytes` as a whole through a side file and one rename (the folder must
        exist). False when it could not be written, with errno telling why: the old file stays. */
    static bool replace (const std::filesystem::path& file, std::string_view bytes);
    static bool replaceAt (int folder, const std::filesystem::path& name, std::string_view bytes);

    /** Copies the regular file `from` (opened under `rule`) to `to` through a side file and one
        rename, so that `to` holds the whole copy or what it held before. False when `from` could not
        be opened or the copy not be written. */
    static bool copy (const std::filesystem::path& from, const std::filesystem::path& to, const Rule& rule);

    /** Creates `file` new for writing: exclusively and never through a link (a name that is taken,
        a link among them, fails with EEXIST). Closed when it could not be made. */
    static Descriptor createNew (const std::filesystem::path& file);

    /** Appends `bytes` with O_APPEND (so that the lines of several processes never interleave),
        creating the file when missing; nothing is written unless the name is a regular file itself.
        True when every byte was written. */
    static bool append (const std::filesystem::path& file, std::string_view bytes);
    static bool appendAt (int folder, const std::filesystem::path& name, std::string_view bytes);

    /** Opens (creating when missing) a lock file for FileLock: closed unless the name is a regular file
        itself. */
    static Descriptor openLock (const std::filesystem::path& file);
    static Descriptor openLockAt (int folder, const std::filesystem::path& name);

    /** Creates `file` empty, exclusively and never through a link; true when it is there now as a
        regular file (also when it already was). Safe while the process exits: no allocation. */
    static bool createEmpty (const char* file) noexcept;

    /** Whether `file` names a regular file itself (a link to one does not count). */
    static bool isRegular (const std::filesystem::path& file) noexcept;

    /** Whether the name `file` itself stands for the file of `descriptor` now (the same device and
        inode): for a framework reader that opens by name, checked before and after it opened. */
    static bool namesFileOf (const std::filesystem::path& file, const Descriptor& descriptor) noexcept;

    /** openat(2) with EINTR retried: the one open every read, write and folder of this layer goes
        through (and the test seam below with it). -1 with errno on failure. */
    static int openNamed (int folder, const char* name, int flags, unsigned mode = 0);

    /** Opens the folder `relative` below the folder of descriptor `base`, every component as itself:
        openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else one
        component at a time with O_NOFOLLOW. A link at any component fails with ELOOP, something
        that is not a folder with ENOTDIR; an absolute path or a ".." component is refused before
        anything is opened (EXDEV). An empty `relative` opens the base again. -1 with errno on
        failure. */
    static int openFolderBeneath (int base, const std::filesystem::path& relative);

    /** How openFolderBeneath reaches a folder: the kernel's resolver, or the walk of one component at
        a time that stands in where the kernel lacks it. */
    enum class Resolver { kernel, walk };

    /** For tests: forces the walk (Resolver::walk), or the kernel's resolver again where there is one. */
    static void setResolverForTesting (Resolver resolver);

    /** The resolver openFolderBeneath uses now. */
    static Resolver resolverInUse();

    /** For tests: while set, every open of this layer first asks `failure` with the name it opens;
        a nonzero answer makes that open fail with that errno (EACCES, EIO, EMFILE), as a file that
        could not be read now does even for a test that runs as root. nullptr restores the system. */
    static void setOpenFailureForTesting (int (*failure) (const char* name));
};

} // namespace rev::platform
