#pragma once

#include "platform/OwnFolder.h"

#include <filesystem>
#include <functional>
#include <string>

namespace rev::platform
{

/** The user's freedesktop Trash (`trashFolder`): the items in "files" and, for each, an entry
    "info/<name>.trashinfo" saying where it came from and when it went, so that a file manager can
    put it back. An item on another file system than that Trash goes to its volume's own trash
    instead, as the freedesktop rules allow: "$topdir/.Trash/$uid" when an administrator made a
    sticky "$topdir/.Trash", else "$topdir/.Trash-$uid" (made with mode 0700), where $topdir is the
    top folder of the mount that holds the item, found from its real path (its folder with every link
    resolved), so that an item reached through a linked folder goes to the trash a file manager
    lists for that volume; its info entry names the item by its real path relative to $topdir.

    What the Trash makes itself goes through the guarded file layer: "files" and "info" (and a
    volume's trash folders) are made and opened as themselves, never through a link (the home Trash
    folder itself is the user's, opened as they keep it), and an info entry is created exclusively
    inside the opened "info" and removed from it again on a roll-back. The item itself is moved by one
    rename from the folder that holds it, which never replaces a name: one taken between the look and
    the rename (by another process) makes the move try the next free name.

    Any thread; moves from several threads at once each claim their own name. */
class Trash
{
public:
    /** Moves `item` (a file or a whole folder) into the Trash: claims a free name by creating its
        info entry exclusively, then renames the item into "files"; when that rename fails because
        the item lies on another file system (EXDEV), the same is done in the volume's trash. True
        when the item is in a trash. On failure the item stays where it was and its info entries are
        removed again, and errno says why the step that failed did; nothing is ever deleted, copied or
        replaced. The folders of the path are followed as
        written (links included); the item itself is moved as the name it is. */
    static bool moveToTrash (const std::filesystem::path& item);

    /** moveToTrash of the entry `name` of `folder` (opened by the caller, say from the program's
        own folder down, never through a link), renamed from that folder's descriptor: a folder on
        the way that was replaced by a link leads nowhere else. */
    static bool moveToTrash (const OwnFolder& folder, const std::string& name);

    /** For tests: while set, the rename step asks this instead of the file system; it returns
        whether the rename worked and, when it did not, leaves the reason in errno as rename(2)
        does (EXDEV for another file system). */
    using RenameSeam = std::function<bool (const std::filesystem::path& from, const std::filesystem::path& to)>;
    static void setRenameSeamForTesting (RenameSeam seam);

    /** For tests: while set, this is called with the name in a trash's "files" an item is about to
        be renamed onto, just before the rename, so that a test can take that name in between. */
    using BeforeRenameSeam = std::function<void (const std::filesystem::path& target)>;
    static void setBeforeRenameSeamForTesting (BeforeRenameSeam seam);

    /** For tests: while set, the rename answers as on a file system without an exclusive rename
        (EINVAL), so that the way round it is taken. */
    static void setNoReplaceUnsupportedForTesting (bool unsupported);

    /** For tests: while set, this gives the top folder of an item's file system ($topdir), so
        that a test can stand a volume anywhere; the item's path as given then counts as its real
        one. */
    using VolumeTopSeam = std::function<std::filesystem::path (const std::filesystem::path& item)>;
    static void setVolumeTopSeamForTesting (VolumeTopSeam seam);
};

} // namespace rev::platform
