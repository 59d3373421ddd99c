#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rev::platform
{

/** A file written beside its target and put in the target's place only when it is complete: the
    writer fills `path()` (a hidden name in the target's folder, so the rename stays on one file
    system), then `commit` flushes it to the disk and renames it over the target in one step. A reader
    of the target sees either the old file or the whole new one, never a part; a side file that is not
    committed (a failed or stopped write) is removed when the object goes, and the target stays as it
    was.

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

    /** All or nothing for several files: checks every target first (a folder or other non-file in
        the way fails before anything moves), syncs every side file, moves the existing targets aside,
        then renames each side file over its target. If any step fails, the targets already replaced
        are removed again, the old files moved aside come back under their names, the side files are
        removed, and the result is false. On success the old files are removed. */
    static bool commitAll (const std::vector<SideFile*>& files);

    /** Removes the side file now (nothing happens once committed). */
    void discard() noexcept;

private:
    std::filesystem::path finalPath, side;
    bool done = false;
};

/** A name beside `target` in its folder, hidden, that no other file has yet: "." + the target's
    name + "." + `tag` + "-" + random hex. */
std::filesystem::path hiddenSibling (const std::filesystem::path& target, const std::string& tag);

/** Flushes a written file's data to the disk (fsync); false when it cannot be opened or synced. */
bool syncFile (const std::filesystem::path& file);

} // namespace rev::platform
