#include "ui/views/panels/CacheItems.h"

#include "analysis/AnalysisCache.h"
#include "analysis/CacheFolderLocks.h"
#include "app/OutsideText.h"
#include "platform/CacheLayout.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace rev::ui
{

namespace
{
using platform::OwnFolder;
using Type = OwnFolder::Type;

const char* const tracksFolderName = platform::ownpaths::tracksFolder.where;
const char* const notOwnReason = "not a folder Sonavel made";
const char* const notAFolderReason = "not a folder";
const char* const throughALinkReason = "reached through a link";
const char* const inUseReason = "in use by Sonavel in another window or program";
const char* const lockIsALinkReason = "its lock file is a link";
const char* const lockIsNoFileReason = "its lock file is not a file";
const char* const trashRefusedReason = "the Trash refused it";
const char* const nameNotUtf8Reason = "its name is not UTF-8 text";
constexpr int maxSizeDepth = 64;

juce::String nameOf (const OwnFolder::Entry& entry)
{
    return OutsideText::fromBytes (entry.name);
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

/** Visits the items of `root`, the cache's own item folders (platform::cachelayout::forEachItem)
    that hold cache files, each opened as itself. */
void forEachItemFolder (const juce::File& root, const std::atomic<bool>& cancel,
                        const std::function<void (const juce::File& item, const OwnFolder& opened)>& visit)
{
    platform::cachelayout::forEachItem (OwnFolder::openChosen (root.getFullPathName().toStdString()),
                                        [&] (const std::filesystem::path& relative, const OwnFolder& item) {
                                            if (cancel.load())
                                                return false;
                                            if (holdsCacheFiles (item))
                                                visit (root.getChildFile (OutsideText::fromPath (relative)), item);
                                            return true;
                                        });
}

/** Whose lock files a folder of the cache holds: the root those of its items, "Tracks" those of its
    track folders. */
enum class LocksOf { rootItems, trackFolders };

/** The lock files of the cache's own folders directly in the opened `folder`: a file of the user's
    that merely looks like one (in a root they chose) is not among them. */
std::vector<juce::String> lockFilesIn (const OwnFolder& folder, LocksOf whose)
{
    std::vector<juce::String> names;
    for (const auto& entry : folder.entries())
    {
        const auto name = nameOf (entry);
        if (entry.type != Type::regular || ! CacheFolderLocks::isLockFileName (name))
            continue;
        const auto owner = CacheFolderLocks::ownerNameOf (name).toStdString();
        if (whose == LocksOf::trackFolders ? platform::cachelayout::isTrackFolderName (owner)
                                           : platform::cachelayout::isSourceFolderName (owner))
            names.push_back (name);
    }
    return names;
}

bool holdsAnythingOfTheCache (const juce::File& root, int items)
{
    const auto top = OwnFolder::openChosen (root.getFullPathName().toStdString());
    const auto tracks = top.child (tracksFolderName);
    const auto trackFolders = namesOf (tracks, Type::folder);
    return items > 0 || std::any_of (trackFolders.begin(), trackFolders.end(), platform::cachelayout::isTrackFolderName)
        || ! lockFilesIn (top, LocksOf::rootItems).empty() || ! lockFilesIn (tracks, LocksOf::trackFolders).empty();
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

/** Why the owner lock of `folder` could not be had for a move: the folder that holds the lock file
    is out of reach or can't be written (a link in its place, a read-only disk, no permission), or
    the lock file is no plain file; else an owner uses the folder. */
juce::String whyNotLocked (const juce::File& folder, const juce::Array<juce::File>& roots)
{
    const auto owner = CacheFolderLocks::ownerFolderOf (folder);
    const auto holder = AnalysisCache::openFolder (owner.getParentDirectory(), roots);
    if (holder.outcome() == OwnFolder::Outcome::refused)
        return throughALinkReason;
    if (const auto lock = holder.entry (CacheFolderLocks::lockNameOf (owner.getFileName()).toStdString());
        lock && lock->type != Type::regular)
        return lock->type == Type::link ? lockIsALinkReason : lockIsNoFileReason;
    if (const auto reason = AnalysisCache::whyNotWritable (owner.getParentDirectory()); reason.isNotEmpty())
        return reason;
    return inUseReason;
}

void removeStaleLockFiles (const juce::File& root)
{
    const auto top = OwnFolder::openChosen (root.getFullPathName().toStdString());
    const auto tracks = top.child (tracksFolderName);
    for (const auto& lockName : lockFilesIn (top, LocksOf::rootItems))
        CacheFolderLocks::removeStaleLockFile (top, lockName);
    for (const auto& lockName : lockFilesIn (tracks, LocksOf::trackFolders))
        CacheFolderLocks::removeStaleLockFile (tracks, lockName);
}
} // namespace

bool isTrackFolder (const juce::File& root, const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    return parent.getFileName() == tracksFolderName && platform::cachelayout::isTrackFolderName (folder.getFileName().toStdString())
        && parent.getParentDirectory().getFullPathName().equalsIgnoreCase (root.getFullPathName());
}

bool isTrackFolderOfAny (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return std::any_of (roots.begin(), roots.end(), [&] (const juce::File& root) { return isTrackFolder (root, folder); });
}

bool looksLikeCacheItem (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return AnalysisCache::isOwnFolder (folder, roots);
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
        if (! looksLikeCacheItem (roots, folder))
            continue;
        const auto bytes = sizeOf (AnalysisCache::openFolder (folder, roots), cancel, maxSizeDepth);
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
        const auto found = holder.entry (name);
        if (! found)
        {
            if (holder.outcome() == OwnFolder::Outcome::refused)
                outcome.left.push_back ({ folder.getFileName(), throughALinkReason });
            else if (OutsideText::lostBytes (folder.getFullPathName()))
                outcome.left.push_back ({ folder.getFileName(), nameNotUtf8Reason });
            continue; // otherwise gone already: nothing to move
        }
        if (! looksLikeCacheItem (roots, folder))
        {
            outcome.left.push_back ({ folder.getFileName(), found->type == Type::folder ? notOwnReason : notAFolderReason });
            continue;
        }
        // A folder the Trash refuses stays where it is: deleting it instead would lose the user's
        // audio for good. The page names it, and the next measurement still counts it.
        juce::String refused;
        const bool moved = CacheFolderLocks::removeUnlessInUse (folder, roots, [&] {
            if (! platform::Trash::moveToTrash (holder, name))
                refused = juce::String (trashRefusedReason) + ": " + juce::String::fromUTF8 (std::strerror (errno));
        });
        if (! moved)
            outcome.left.push_back ({ folder.getFileName(), whyNotLocked (folder, roots) });
        else if (refused.isNotEmpty())
            outcome.left.push_back ({ folder.getFileName(), refused });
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
