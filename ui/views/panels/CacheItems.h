#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace rev::ui
{

/** The analysis cache as the settings page measures and clears it: the current root and every
    earlier one Sonavel has used (AnalysisCache::knownRoots). An item is one song or recording in a
    folder of its own, in the cache's own layout (platform::cachelayout): a folder in a track folder
    of the root's own "Tracks" (root/Tracks/<track>/<item>, the track folder named as sessions name
    theirs), or a folder directly in the root that carries the mark the cache leaves in the folders
    it makes there. Either is counted and moved only when it holds a "source.wav" or a "meta.json"
    (a file, not a link).

    Because any folder can be chosen as the cache root, what a folder holds never makes it an item:
    a user's own folder that lies in the root, whatever it holds, is neither counted nor moved, and
    neither is a folder that sits under some other folder named "Tracks" or in a folder of "Tracks"
    that is no track folder.

    Each root is opened as the user chose it and everything below it as itself, never through a link
    (AnalysisCache::openFolder): a "Tracks", a track folder or an item that was replaced by a link,
    and a lock file that is one, is neither listed, counted, moved nor removed, and nothing behind it
    is touched. A folder that a view model names is reached the same way from the root it lies in.

    Worker threads (the page's cache jobs); every function here reads only the disk (owner locks
    included) and its arguments. Cancellation is looked at before each folder and inside every size
    sum. */

/** True when `folder` lies directly in the root's own "Tracks" folder (the name compared
    case-sensitively, the paths ignoring case) and is named as sessions name their track folders. */
bool isTrackFolder (const juce::File& root, const juce::File& folder);

/** isTrackFolder for any root of `roots`. */
bool isTrackFolderOfAny (const juce::Array<juce::File>& roots, const juce::File& folder);

/** For a folder that a view model names as this track's: true when it is one of the cache's own
    (AnalysisCache::isOwnFolder: a folder itself, reached from its root without a link, in the
    cache's layout), whatever it holds. */
bool looksLikeCacheItem (const juce::Array<juce::File>& roots, const juce::File& folder);

/** Visits the items of `root`: those directly in it, then those in its track folders, each in the
    order the file system lists them; hidden folders count like any other; folders that do not hold
    cache files are passed over. Stops before the next folder once `cancel` is set. */
void forEachCacheItem (const juce::File& root, const std::atomic<bool>& cancel,
                       const std::function<void (const juce::File& item)>& visit);

/** The bytes of all regular files anywhere below `folder`, a folder of one of `roots` (opened from
    that root, symbolic links never followed; 64 levels at most). Stops adding once `cancel` is set
    and returns the partial sum. */
std::int64_t folderSize (const juce::Array<juce::File>& roots, const juce::File& folder, const std::atomic<bool>& cancel);

/** What "Clear all" moves: an item of one of `roots` that equals no folder of `keep` (paths compared
    ignoring case) and whose owner lives in no process (CacheFolderLocks::isInUse). The measurement
    counts by this same rule, so that the confirmation names what the move will take. */
bool isClearable (const juce::File& item, const juce::Array<juce::File>& roots, const juce::Array<juce::File>& keep);

/** One root as the measurement found it. */
struct RootMeasurement
{
    juce::File root;
    std::int64_t bytes = 0;     // all its items
    int count = 0;
    bool holdsAnything = false; // items, anything in its "Tracks" folder, or lock files of the cache
};

/** What the measurement found: all items of the roots plus this track's folders that lie outside
    them; what "Clear all" would move of that; this track's folders alone; and each root. */
struct CacheMeasurement
{
    std::int64_t allBytes = 0;
    int allCount = 0;
    std::int64_t clearableBytes = 0;
    int clearableCount = 0;
    std::int64_t trackBytes = 0;
    int trackCount = 0;
    std::vector<RootMeasurement> roots; // in the order given
};

/** Measures the items of every root in `roots` (the current root first, then the earlier ones) and
    the existing item folders among `trackFolders` (full paths); a track folder outside every root
    counts in the total too. The result is partial when `cancel` was set during the walk. */
CacheMeasurement measureCache (const juce::Array<juce::File>& roots, const juce::StringArray& trackFolders,
                               const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel);

/** A folder that was to go to the Trash and stays, and why, in words for people. */
struct CacheFolderLeft
{
    juce::String name;   // the folder's own name
    juce::String reason; // "not a folder Sonavel made", "reached through a link", "read-only disk", "permission denied",
                         // "its lock file is a link", "in use by …", "the Trash refused it: …",
                         // "its name is not UTF-8 text"
};

/** What a move to the Trash came to. */
struct CacheTrashOutcome
{
    bool cancelled = false;             // stopped part-way: nothing after the folder it was on was touched
    std::vector<CacheFolderLeft> left;  // every folder that was to go but stays, in the order tried
};

/** Moves `files` to the user's Trash and, when `all` is set, every clearable item of `roots`
    (isClearable). Only folders of the cache's own (looksLikeCacheItem) whose owner lives in no
    process are moved, each while its owner lock is held exclusively; every other existing entry of
    `files` (one reached through a link too), and a folder the Trash refuses, stays where it is and
    is named in `left` with the reason (a path where nothing is is passed over). Each is renamed into the Trash from the folder
    that holds it, opened from its root down. With `all`, a track folder that this move emptied is
    then deleted unless in use (a folder that was empty before stays: the user may have made it),
    and so are the lock files of the cache's own folders that nobody holds. */
CacheTrashOutcome moveCacheItemsToTrash (const juce::Array<juce::File>& roots, const juce::Array<juce::File>& files, bool all,
                                         const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel);

} // namespace rev::ui
