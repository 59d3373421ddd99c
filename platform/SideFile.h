#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rev::platform
{

/** A file written beside its target and put in the target's place only when it is complete: the
    writer fills `path()` (a hidden name in the target's folder, so the rename stays on one file
    system), then `commit` flushes it to the disk and renames it over the target in one step. The
    target's name always holds either the old file or the whole new one: never a part, and never
    nothing. A side file that is not committed (a failed or stopped write) is removed when the object
    goes, and the target stays as it was. Side files a crash left behind carry hidden names that
    isLeftoverName recognises, so that the next start can remove them (OwnFolder::removeLeftovers).

    One thread at a time. Not copyable. */
class SideFile
{
public:
    explicit SideFile (std::filesystem::path target);
    ~SideFile();

    SideFile (const SideFile&) = delete;
    SideFile& operator= (const SideFile&) = delete;

    const std::filesystem::path& path() const noexcept { return side; }
    const std::filesystem::path& target() const noexcept { return finalPath; }
    bool committed() const noexcept { return done; }

    /** Syncs the side file to the disk and renames it over the target; true when the target now
        holds it. On failure the side file is removed and the target is untouched. Once only. */
    bool commit();

    /** A file that failed commitAll and why (an errno value). */
    struct Failure
    {
        const SideFile* file = nullptr;
        int error = 0;
    };

    /** All or nothing for several files: checks every target first (a folder or other non-file in
        the way fails before anything moves), syncs every side file, keeps each existing target's old
        file under a hidden second name (a hard link, so that the target's name still holds it), then
        renames each side file over its target. If any step fails, each target already replaced gets
        its old file back by one rename (or is removed when it had none), the side files are removed,
        and the result is false. `failures`, when given, receives every file that failed the check
        (a folder or other non-file in the way reads as EISDIR), or else the one whose move failed.
        On success the old files' second names are removed.

        Where the file system has no hard links (FAT), an old file steps aside by a rename instead:
        its name is then missing until its side file is renamed in. */
    static bool commitAll (const std::vector<SideFile*>& files, std::vector<Failure>* failures = nullptr);

    /** Removes the side file now (nothing happens once committed). */
    void discard() noexcept;

private:
    std::filesystem::path finalPath, side;
    bool done = false;
};

/** How many bytes a side file's hidden name adds to its target's name: "." before, ".part-" and 16
    hexadecimal digits after (an old file's ".old-" is shorter). */
inline constexpr std::size_t sideNameExtraBytes = 23;

/** "." + `name` + "." + `tag` + "-" + 16 random hexadecimal digits: the hidden name of a side file
    ("part") or of an old file kept for a roll-back ("old"). */
std::string hiddenName (const std::string& name, const std::string& tag);

/** A hiddenName beside `target` in its folder that no other file has yet. */
std::filesystem::path hiddenSibling (const std::filesystem::path& target, const std::string& tag);

/** Whether `name` is a hiddenName of tag "part" or "old": what a write stopped by a crash leaves. */
bool isLeftoverName (std::string_view name);

/** Flushes a written file's data to the disk (fsync); false when the name is not a regular file
    itself (a link, a FIFO, a device are never opened through) or cannot be synced. */
bool syncFile (const std::filesystem::path& file);

} // namespace rev::platform
