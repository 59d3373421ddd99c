#pragma once

#include "platform/OwnFolder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

/** Which folders below an analysis cache root are the program's own. Any folder may be chosen as the
    root, one full of the user's folders too, so a folder counts as the program's only by where it
    lies and how it is named, or by the mark the program leaves in it as it makes it; never by what
    it holds (a "meta.json" or a "source.wav" may be anyone's):
    - "Tracks/<track>", a track folder: <track> named as sessions name theirs (isTrackFolderName);
    - "Tracks/<track>/<item>": any folder in such a track folder;
    - "<item>" directly in the root (not "Tracks"): only while it holds the mark
      (ownpaths::itemMark) as a regular file. Such folders made before the mark was written carry
      none, and are left where they are.
    A "Tracks" the cache makes carries the mark too, so that it may go again with a root the program
    forgets once it holds nothing but the mark (AnalysisCache::forgetRoot).
    Whatever sweeps, cleans, measures or clears the cache takes its folders from here.

    A folder's owner is the track folder for a folder in one, else the folder itself; the owner's
    lock file (ownerLockName) lies beside it. Owners, in any process, hold it shared while they use
    anything inside; whoever removes anything there holds it alone meanwhile (whileUnowned).

    Free functions over opened folders (platform::OwnFolder): every folder below the root is opened
    as itself, never through a link. Any thread. */
namespace rev::platform::cachelayout
{

/** Where a path below a root lies in the layout, told by its names alone. */
enum class Place
{
    none,          // not a place of the program's
    trackFolder,   // "Tracks/<track>"
    trackItem,     // "Tracks/<track>/<item>"
    rootItem       // "<item>": the program's only with the mark
};

/** True for the names sessions give their track folders: "app-" and 32 lower-case hexadecimal digits
    (a desktop copy's), or the 32 digits alone (a plug-in's). */
bool isTrackFolderName (std::string_view name);

/** True for the names the cache gives the folders it makes for a source: a name, a blank and 8
    lower-case hexadecimal digits. */
bool isSourceFolderName (std::string_view name);

/** The place of `relative`, a path below a root given component by component ("." and ".." are
    no place). */
Place placeOf (const std::filesystem::path& relative);

/** The mark's file name. */
std::string markName();

/** True when the opened `folder` holds the mark as a regular file. */
bool isMarked (const OwnFolder& folder);

/** Leaves the mark in the opened `folder`, made new (never through a link); true when it is there. */
bool mark (const OwnFolder& folder);

/** True when the opened `folder`, lying at `relative` below its root, is the program's own: a track
    folder or an item of one, or an item in the root that holds the mark. */
bool isOwn (const std::filesystem::path& relative, const OwnFolder& folder);

/** The name of the lock file of the owner folder `ownerName`, which lies beside it:
    "sonavel-" + ownerName + ".lock". */
std::string ownerLockName (std::string_view ownerName);

/** Runs `work` while holding the lock of the owner folder `ownerName` (lying in the opened `holder`)
    alone, taken without waiting, and removes the lock file after it: no owner in any process uses
    the folder meanwhile, nor starts to. False, with nothing run, while an owner holds it or when it
    cannot be had: `holder` is not open, the lock file cannot be made or is anything but a regular
    file of its own, or another remover took the file away. */
bool whileUnowned (const OwnFolder& holder, const std::string& ownerName, const std::function<void()>& work);

/** whileUnowned with the owner of the folder at `relative` below the opened `root`: a track folder or
    an item that forEachItem visits. False, with nothing run, for any other place. */
bool whileItemUnowned (const OwnFolder& root, const std::filesystem::path& relative, const std::function<void()>& work);

/** Visits the program's own items of the opened `root`: the marked folders directly in it, then the
    folders in each track folder of its "Tracks", each opened as itself (a link is passed over), with
    its path below the root. Stops when `visit` returns false. */
void forEachItem (const OwnFolder& root,
                  const std::function<bool (const std::filesystem::path& relative, const OwnFolder& item)>& visit);

} // namespace rev::platform::cachelayout
