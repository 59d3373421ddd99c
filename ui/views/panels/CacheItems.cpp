#include "ui/views/panels/CacheItems.h"

#include "platform/FileLock.h"
#include "platform/Trash.h"
#include "session/Session.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace rev::ui
{

namespace
{
const char* const tracksFolderName = "Tracks";
// The name prefix of a standalone copy's track folder, whose owner lock says whether it is in use.
const char* const standaloneTrackPrefix = "app-";

fs::path pathOf (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** The real folders directly inside `folder` (symbolic links are not followed: the cache never makes
    them, and one may lead anywhere). */
std::vector<juce::File> subfoldersOf (const juce::File& folder)
{
    std::vector<juce::File> found;
    std::error_code error;
    for (fs::directory_iterator entry (pathOf (folder), error), end; ! error && entry != end; entry.increment (error))
    {
        std::error_code statusError;
        if (entry->symlink_status (statusError).type() == fs::file_type::directory)
            found.emplace_back (juce::String (entry->path().string()));
    }
    return found;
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

/** Deletes the track folders under root/"Tracks" that are empty now; the "Tracks" folder stays. */
void removeEmptyTrackFolders (const juce::File& root)
{
    for (const auto& track : subfoldersOf (tracksFolderOf (root)))
    {
        if (! isEmptyFolder (track) || isTrackFolderInUse (root, track))
            continue;
        std::error_code ignored;
        fs::remove (pathOf (track), ignored); // removes only a folder that is still empty
    }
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

bool looksLikeCacheItem (const juce::File& root, const juce::File& folder)
{
    return holdsCacheFiles (folder) || isTrackFolder (root, folder) || isEmptyFolder (folder);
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

bool isTrackFolderInUse (const juce::File& root, const juce::File& trackFolder)
{
    const auto tracks = tracksFolderOf (root);
    if (trackFolder.getParentDirectory() != tracks || ! trackFolder.getFileName().startsWith (standaloneTrackPrefix))
        return false;
    const auto lockFile = Session::ownerLockFile (tracks, trackFolder.getFileName());
    if (! lockFile.existsAsFile())
        return false; // an owner makes its lock file before it uses the folder
    const platform::FileLock probe (pathOf (lockFile), platform::FileLock::Wait::no);
    // A lock that cannot even be tried may still have an owner.
    return ! probe.isLocked();
}

CacheMeasurement measureCache (const juce::File& root, const juce::StringArray& trackFolders,
                               const std::atomic<bool>& cancel)
{
    CacheMeasurement m;
    forEachCacheItem (root, cancel, [&] (const juce::File& item) {
        ++m.allCount;
        m.allBytes += folderSize (item, cancel);
    });
    for (const auto& path : trackFolders)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File folder (path);
        if (! folder.isDirectory() || ! looksLikeCacheItem (root, folder))
            continue;
        const auto bytes = folderSize (folder, cancel);
        ++m.trackCount;
        m.trackBytes += bytes;
        if (! folder.isAChildOf (root))
        {
            ++m.allCount;
            m.allBytes += bytes;
        }
    }
    return m;
}

CacheTrashOutcome moveCacheItemsToTrash (const juce::File& root, const juce::Array<juce::File>& files, bool all,
                                         const juce::Array<juce::File>& keep, const std::atomic<bool>& cancel)
{
    CacheTrashOutcome outcome;
    auto list = files;
    if (all)
        forEachCacheItem (root, cancel, [&] (const juce::File& item) {
            if (! isKept (item, keep) && ! isTrackFolderInUse (root, item.getParentDirectory()))
                list.add (item);
        });

    for (const auto& folder : list)
    {
        if (cancel.load())
        {
            outcome.cancelled = true;
            return outcome;
        }
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory() || ! looksLikeCacheItem (root, folder))
            continue;
        // A folder the Trash refuses stays where it is: deleting it instead would lose the user's
        // audio for good. The page says so, and the next measurement still counts it.
        if (! platform::Trash::moveToTrash (pathOf (folder)))
            ++outcome.foldersLeft;
    }

    if (all)
        removeEmptyTrackFolders (root);
    return outcome;
}

} // namespace rev::ui
