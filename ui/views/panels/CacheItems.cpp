#include "ui/views/panels/CacheItems.h"

#include "analysis/AnalysisCache.h"
#include "analysis/CacheFolderLocks.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/Trash.h"

#include <algorithm>
#include <string>
#include <vector>

namespace rev::ui
{

namespace
{
using platform::OwnFolder;
using Type = OwnFolder::Type;

const char* const tracksFolderName = platform::ownpaths::tracksFolder.where;
constexpr int maxSizeDepth = 64;

juce::String nameOf (const OwnFolder::Entry& entry)
{
    return juce::String::fromUTF8 (entry.name.c_str());
}

/** The names of the entries of `folder` that are of type `wanted` themselves (a link is a link: the
    cache never makes one, and one may lead anywhere). */
std::vector<std::string> namesOf (const OwnFolder& folder, Type wanted)
{
    std::vector<std::string> names;
    for (const auto& entry : folder.entries())
        if (entry.type == wanted)
            names.push_back (entry.name);
    return names;
}

bool holdsCacheFiles (const OwnFolder& folder)
{
    return folder.isRegular ("source.wav") || folder.isRegular ("meta.json");
}

bool isKept (const juce::File& folder, const juce::Array<juce::File>& keep)
{
    for (const auto& kept : keep)
        if (kept.getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
            return true;
    return false;
}

/** looksLikeCacheItem of the opened `folder`. */
bool looksLikeItem (const juce::Array<juce::File>& roots, const juce::File& path, const OwnFolder& folder)
{
    return folder.isOpen() && (holdsCacheFiles (folder) || folder.entries().empty() || isTrackFolderOfAny (roots, path));
}

std::int64_t sizeOf (const OwnFolder& folder, const std::atomic<bool>& cancel, int depthLeft)
{
    std::int64_t bytes = 0;
    for (const auto& entry : folder.entries())
    {
        if (cancel.load())
            break;
        if (entry.type == Type::regular)
            bytes += entry.bytes;
        else if (entry.type == Type::folder && depthLeft > 0)
            bytes += sizeOf (folder.child (entry.name), cancel, depthLeft - 1);
    }
    return bytes;
}

/** Visits the items of `root`: its folders but "Tracks", and the folders two levels below its
    "Tracks", each opened as itself. */
void forEachItemFolder (const juce::File& root, const std::atomic<bool>& cancel,
                        const std::function<void (const juce::File& item, const OwnFolder& opened)>& visit)
{
    const auto top = OwnFolder::openChosen (root.getFullPathName().toStdString());
    const auto visitItem = [&] (const juce::File& path, const OwnFolder& holder, const std::string& name) {
        if (const auto opened = holder.child (name); holdsCacheFiles (opened))
            visit (path, opened);
    };
    for (const auto& name : namesOf (top, Type::folder))
    {
        if (cancel.load())
            return;
        const auto path = root.getChildFile (juce::String::fromUTF8 (name.c_str()));
        if (name != tracksFolderName)
        {
            visitItem (path, top, name);
            continue;
        }
        const auto tracks = top.child (name);
        for (const auto& trackName : namesOf (tracks, Type::folder))
        {
            const auto track = tracks.child (trackName);
            const auto trackPath = path.getChildFile (juce::String::fromUTF8 (trackName.c_str()));
            for (const auto& itemName : namesOf (track, Type::folder))
            {
                if (cancel.load())
                    return;
                visitItem (trackPath.getChildFile (juce::String::fromUTF8 (itemName.c_str())), track, itemName);
            }
        }
    }
}

/** The lock files of the cache directly in the opened `folder`. */
std::vector<juce::String> lockFilesIn (const OwnFolder& folder)
{
    std::vector<juce::String> names;
    for (const auto& entry : folder.entries())
        if (entry.type == Type::regular && CacheFolderLocks::isLockFileName (nameOf (entry)))
            names.push_back (nameOf (entry));
    return names;
}

bool holdsAnythingOfTheCache (const juce::File& root, int items)
{
    const auto top = OwnFolder::openChosen (root.getFullPathName().toStdString());
    const auto tracks = top.child (tracksFolderName);
    return items > 0 || ! namesOf (tracks, Type::folder).empty() || ! lockFilesIn (top).empty() || ! lockFilesIn (tracks).empty();
}

/** Deletes the track folders this move emptied, unless another copy uses them now; a track folder
    that was empty before is the user's or a starting copy's, and stays. */
void removeEmptiedTrackFolders (const juce::Array<juce::File>& roots, const juce::Array<juce::File>& emptied)
{
    for (const auto& track : emptied)
    {
        const auto holder = AnalysisCache::openFolder (track.getParentDirectory(), roots);
        const auto name = track.getFileName().toStdString();
        const auto opened = holder.child (name);
        // A track folder is its own owner: its lock file lies beside it, in `holder`.
        if (opened.isOpen() && opened.entries().empty())
            CacheFolderLocks::removeUnlessInUse (holder, track.getFileName(), [&] { holder.removeEmptyFolder (name); });
    }
}

void removeStaleLockFiles (const juce::File& root)
{
    const auto top = OwnFolder::openChosen (root.getFullPathName().toStdString());
    const auto tracks = top.child (tracksFolderName);
    for (const auto* folder : { &top, &tracks })
        for (const auto& lockName : lockFilesIn (*folder))
            CacheFolderLocks::removeStaleLockFile (*folder, lockName);
}
} // namespace

bool isTrackFolder (const juce::File& root, const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    return parent.getFileName() == tracksFolderName
        && parent.getParentDirectory().getFullPathName().equalsIgnoreCase (root.getFullPathName());
}

bool isTrackFolderOfAny (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return std::any_of (roots.begin(), roots.end(), [&] (const juce::File& root) { return isTrackFolder (root, folder); });
}

bool looksLikeCacheItem (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return looksLikeItem (roots, folder, AnalysisCache::openFolder (folder, roots));
}

void forEachCacheItem (const juce::File& root, const std::atomic<bool>& cancel,
                       const std::function<void (const juce::File& item)>& visit)
{
    forEachItemFolder (root, cancel, [&] (const juce::File& item, const OwnFolder&) { visit (item); });
}

std::int64_t folderSize (const juce::Array<juce::File>& roots, const juce::File& folder, const std::atomic<bool>& cancel)
{
    return sizeOf (AnalysisCache::openFolder (folder, roots), cancel, maxSizeDepth);
}

bool isClearable (const juce::File& item, const juce::Array<juce::File>& roots, const juce::Array<juce::File>& keep)
{
    return ! isKept (item, keep) && ! CacheFolderLocks::isInUse (item, roots);
}

CacheMeasurement measureCache (const juce::Array<juce::File>& roots, const juce::StringArray& trackFolders,
                               const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel)
{
    CacheMeasurement m;
    for (const auto& root : roots)
    {
        RootMeasurement measured { root };
        forEachItemFolder (root, cancel, [&] (const juce::File& item, const OwnFolder& opened) {
            const auto bytes = sizeOf (opened, cancel, maxSizeDepth);
            ++measured.count;
            measured.bytes += bytes;
            if (isClearable (item, roots, keep))
            {
                ++m.clearableCount;
                m.clearableBytes += bytes;
            }
        });
        measured.holdsAnything = holdsAnythingOfTheCache (root, measured.count);
        m.allCount += measured.count;
        m.allBytes += measured.bytes;
        m.roots.push_back (measured);
    }
    for (const auto& path : trackFolders)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File folder (path);
        const auto opened = AnalysisCache::openFolder (folder, roots);
        if (! looksLikeItem (roots, folder, opened))
            continue;
        const auto bytes = sizeOf (opened, cancel, maxSizeDepth);
        ++m.trackCount;
        m.trackBytes += bytes;
        if (! AnalysisCache::liesInAKnownRoot (folder, roots))
        {
            ++m.allCount;
            m.allBytes += bytes;
        }
    }
    return m;
}

CacheTrashOutcome moveCacheItemsToTrash (const juce::Array<juce::File>& roots, const juce::Array<juce::File>& files, bool all,
                                         const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel)
{
    CacheTrashOutcome outcome;
    auto list = files;
    if (all)
        for (const auto& root : roots)
            forEachCacheItem (root, cancel, [&] (const juce::File& item) {
                if (isClearable (item, roots, keep))
                    list.add (item);
            });

    juce::Array<juce::File> emptied;
    for (const auto& folder : list)
    {
        if (cancel.load())
        {
            outcome.cancelled = true;
            return outcome;
        }
        if (folder.getFullPathName().isEmpty())
            continue;
        // The folder's own folder opened from its root down: nothing is looked at or moved through a
        // link standing on the way or in the folder's own place.
        const auto holder = AnalysisCache::openFolder (folder.getParentDirectory(), roots);
        const auto name = folder.getFileName().toStdString();
        if (! looksLikeItem (roots, folder, holder.child (name)))
            continue;
        // A folder the Trash refuses stays where it is: deleting it instead would lose the user's
        // audio for good. The page says so, and the next measurement still counts it.
        const bool moved = CacheFolderLocks::removeUnlessInUse (folder, roots, [&] {
            if (! platform::Trash::moveToTrash (holder, name))
                ++outcome.foldersLeft;
        });
        const auto parent = folder.getParentDirectory();
        if (moved && isTrackFolderOfAny (roots, parent))
            emptied.addIfNotAlreadyThere (parent);
    }

    if (all)
    {
        removeEmptiedTrackFolders (roots, emptied);
        for (const auto& root : roots)
            removeStaleLockFiles (root);
    }
    return outcome;
}

} // namespace rev::ui
