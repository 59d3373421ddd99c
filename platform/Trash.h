#pragma once

#include <filesystem>
#include <functional>

namespace rev::platform
{

/** The user's freedesktop Trash (`trashFolder`): the items in "files" and, for each, an entry
    "info/<name>.trashinfo" saying where it came from and when it went, so that a file manager can
    put it back.

    Any thread; moves from several threads at once each claim their own name. */
class Trash
{
public:
    /** Moves `item` (a file or a whole folder) into the Trash: claims a free name by creating its
        info entry exclusively, then renames the item into "files". True when the item is in the Trash.
        On failure (a rename across file systems included) the item stays where it was and its info
        entry is removed again; nothing is ever deleted. */
    static bool moveToTrash (const std::filesystem::path& item);

    /** For tests: while set, the rename step asks this instead of the file system; it returns
        whether the rename worked. */
    using RenameSeam = std::function<bool (const std::filesystem::path& from, const std::filesystem::path& to)>;
    static void setRenameSeamForTesting (RenameSeam seam);
};

} // namespace rev::platform
