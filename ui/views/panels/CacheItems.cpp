#include "ui/views/panels/CacheItems.h"

#include "analysis/CacheFolderLocks.h"
#include "platform/Trash.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace rev::ui
{

namespace
{
const char* const tracksFolderName = "Tracks";

fs::path pathOf (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** The entries directly inside `folder` of the type `wanted` (symbolic links are never followed: the
    cache never makes them, and one may lead anywhere). */
std::vector<juce::File> entriesOf (const juce::File& folder, fs::file_type wanted)
{
    std::vector<juce::File> found;
    std::error_code error;
    for (fs::directory_iterator entry (pathOf (folder), error), end; ! error && entry != end; entry.increment (error))
    {
        std::error_code statusError;
        if (entry->symlink_status (statusError).type() == wanted)
            found.emplace_back (juce::String (entry->path().string()));
    }
    return found;
}

std::vector<juce::File> subfoldersOf (const juce::File& folder)
{
    return entriesOf (folder, fs::file_type::directory);
}

bool isEmptyFolder (const juce::File& folder)
{
    std::error_code error;
    const bool empty = fs::is_empty (pathOf (folder), error);
    return empty && ! error;
}

bool isKept (const juce::File& folder, const juce::Array<juce::File>& keep)
{
    for (const auto& kept : keep)
        if (kept.getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
            return true;
    return false;
}

bool liesInAny (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return std::any_of (roots.begin(), roots.end(), [&] (const juce::File& root) { return folder.isAChildOf (root); });
}

/** The lock files of the cache directly in `folder`. */
std::vector<juce::File> lockFilesIn (const juce::File& folder)
{
    auto files = entriesOf (folder, fs::file_type::regular);
    files.erase (std::remove_if (files.begin(), files.end(),
                                 [] (const juce::File& file) { return ! CacheFolderLocks::isLockFileName (file.getFileName()); }),
                 files.end());
    return files;
}

bool holdsAnythingOfTheCache (const juce::File& root, int items)
{
    return items > 0 || ! entriesOf (tracksFolderOf (root), fs::file_type::directory).empty()
        || ! lockFilesIn (root).empty() || ! lockFilesIn (tracksFolderOf (root)).empty();
}

/** Deletes the track folders this move emptied, unless another copy uses them now; a track folder
    that was empty before is the user's or a starting copy's, and stays. */
void removeEmptiedTrackFolders (const juce::Array<juce::File>& emptied)
{
    for (const auto& track : emptied)
        if (isEmptyFolder (track))
            CacheFolderLocks::removeUnlessInUse (track, [&track] {
                std::error_code ignored;
                fs::remove (pathOf (track), ignored); // removes only a folder that is still empty
            });
}

void removeStaleLockFiles (const juce::File& root)
{
    for (const auto& folder : { root, tracksFolderOf (root) })
        for (const auto& lockFile : lockFilesIn (folder))
            CacheFolderLocks::removeStaleLockFile (lockFile);
}
} // namespace

juce::File tracksFolderOf (const juce::File& root)
{
    return root.getChildFile (tracksFolderName);
}

bool isTrackFolder (const juce::File& root, const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    return parent.getFileName() == tracksFolderName
        && parent.getParentDirectory().getFullPathName().equalsIgnoreCase (root.getFullPathName());
}

bool holdsCacheFiles (const juce::File& folder)
{
    std::error_code error;
    return fs::is_regular_file (pathOf (folder) / "source.wav", error) || fs::is_regular_file (pathOf (folder) / "meta.json", error);
}

bool looksLikeCacheItem (const juce::Array<juce::File>& roots, const juce::File& folder)
{
    return holdsCacheFiles (folder) || isEmptyFolder (folder)
        || std::any_of (roots.begin(), roots.end(), [&] (const juce::File& root) { return isTrackFolder (root, folder); });
}

void forEachCacheItem (const juce::File& root, const std::atomic<bool>& cancel,
                       const std::function<void (const juce::File& item)>& visit)
{
    const auto visitItem = [&] (const juce::File& folder) {
        if (holdsCacheFiles (folder))
            visit (folder);
    };
    for (const auto& folder : subfoldersOf (root))
    {
        if (cancel.load())
            return;
        if (folder.getFileName() != tracksFolderName)
        {
            visitItem (folder);
            continue;
        }
        for (const auto& track : subfoldersOf (folder))
            for (const auto& item : subfoldersOf (track))
            {
                if (cancel.load())
                    return;
                visitItem (item);
            }
    }
}

std::int64_t folderSize (const juce::File& folder, const std::atomic<bool>& cancel)
{
    std::int64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry (pathOf (folder), fs::directory_options::skip_permission_denied, error), end;
         ! error && entry != end; entry.increment (error))
    {
        if (cancel.load())
            break;
        std::error_code fileError;
        if (entry->symlink_status (fileError).type() != fs::file_type::regular)
            continue;
        const auto size = entry->file_size (fileError);
        if (! fileError)
            bytes += static_cast<std::int64_t> (size);
    }
    return bytes;
}

bool isClearable (const juce::File& item, const juce::Array<juce::File>& keep)
{
    return ! isKept (item, keep) && ! CacheFolderLocks::isInUse (item);
}

CacheMeasurement measureCache (const juce::Array<juce::File>& roots, const juce::StringArray& trackFolders,
                               const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel)
{
    CacheMeasurement m;
    for (const auto& root : roots)
    {
        RootMeasurement measured { root };
        forEachCacheItem (root, cancel, [&] (const juce::File& item) {
            const auto bytes = folderSize (item, cancel);
            ++measured.count;
            measured.bytes += bytes;
            if (isClearable (item, keep))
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
        if (! folder.isDirectory() || ! looksLikeCacheItem (roots, folder))
            continue;
        const auto bytes = folderSize (folder, cancel);
        ++m.trackCount;
        m.trackBytes += bytes;
        if (! liesInAny (roots, folder))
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
                if (isClearable (item, keep))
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
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory() || ! looksLikeCacheItem (roots, folder))
            continue;
        // A folder the Trash refuses stays where it is: deleting it instead would lose the user's
        // audio for good. The page says so, and the next measurement still counts it.
        const bool moved = CacheFolderLocks::removeUnlessInUse (folder, [&] {
            if (! platform::Trash::moveToTrash (pathOf (folder)))
                ++outcome.foldersLeft;
        });
        const auto parent = folder.getParentDirectory();
        if (moved && std::any_of (roots.begin(), roots.end(), [&] (const juce::File& root) { return isTrackFolder (root, parent); }))
            emptied.addIfNotAlreadyThere (parent);
    }

    if (all)
    {
        removeEmptiedTrackFolders (emptied);
        for (const auto& root : roots)
            removeStaleLockFiles (root);
    }
    return outcome;
}

} // namespace rev::ui
