/*
 * Sorts paths below a cache root by their names, and folders directly in the root by a mark file
 * as well, to tell which belong to the program. isOwn and whileItemUnowned both branch on the
 * place that placeOf finds. forEachItem applies the same rules while it walks the opened folders
 * but takes no lock, so a visitor that removes something needs whileItemUnowned for it.
 */
#include "platform/CacheLayout.h"

#include "platform/FileLock.h"
#include "platform/OwnPaths.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace rev::platform::cachelayout
{
namespace
{
constexpr std::string_view standalonePrefix = "app-";
constexpr std::size_t identifierDigits = 32;
constexpr std::size_t sourceDigits = 8;
const std::string tracksName = ownpaths::tracksFolder.where;

// True for an empty text, so callers check the length as well.
bool isLowerHex (std::string_view text)
{
    return std::all_of (text.begin(), text.end(), [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The names are copied out before the first visit, so a visitor may remove folders without
// disturbing the loop over them.
std::vector<std::string> folderNames (const OwnFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : folder.entries())
        if (entry.type == OwnFolder::Type::folder)
            names.push_back (entry.name);
    return names;
}
} // namespace

bool isTrackFolderName (std::string_view name)
{
    if (name.starts_with (standalonePrefix))
        name.remove_prefix (standalonePrefix.size());
    return name.size() == identifierDigits && isLowerHex (name);
}

// The length check comes first so that the index cannot wrap, and it asks for something before the
// blank: "a 0123abcd" passes, " 0123abcd" does not.
bool isSourceFolderName (std::string_view name)
{
    return name.size() > sourceDigits + 1 && name[name.size() - sourceDigits - 1] == ' '
        && isLowerHex (name.substr (name.size() - sourceDigits));
}

Place placeOf (const std::filesystem::path& relative)
{
    std::vector<std::string> steps;
    for (const auto& step : relative)
    {
        // A trailing slash yields an empty last step and an absolute path a root step, so neither
        // has a place.
        if (step.empty() || step == "." || step == ".." || step.has_root_directory())
            return Place::none;
        steps.push_back (step.string());
    }
    if (steps.size() == 1)
        return steps[0] == tracksName ? Place::none : Place::rootItem;
    if (steps.empty() || steps.size() > 3 || steps[0] != tracksName || ! isTrackFolderName (steps[1]))
        return Place::none;
    return steps.size() == 2 ? Place::trackFolder : Place::trackItem;
}

std::string markName()
{
    return std::filesystem::path (ownpaths::itemMark.where).filename().string();
}

bool isMarked (const OwnFolder& folder)
{
    return folder.isRegular (markName());
}

bool mark (const OwnFolder& folder)
{
    // The outcome of the creation is not used: the check after it also accepts a mark that was
    // there before, and refuses anything but a regular file.
    folder.createNew (markName());
    return isMarked (folder);
}

bool isOwn (const std::filesystem::path& relative, const OwnFolder& folder)
{
    if (! folder.isOpen())
        return false;
    switch (placeOf (relative))
    {
        case Place::trackFolder:
        case Place::trackItem: return true;
        case Place::rootItem: return isMarked (folder);
        case Place::none: return false;
    }
    return false;
}

std::string ownerLockName (std::string_view ownerName)
{
    // The pattern must hold a '*'; the owner's name replaces the first one.
    const std::string_view pattern = ownpaths::ownerLock.where;
    const auto star = pattern.find ('*');
    return std::string (pattern.substr (0, star)).append (ownerName).append (pattern.substr (star + 1));
}

bool whileUnowned (const OwnFolder& holder, const std::string& ownerName, const std::function<void()>& work)
{
    if (! holder.isOpen())
        return false;
    const FileLock alone (holder.descriptor(), ownerLockName (ownerName), FileLock::Wait::no);
    // A lock file that another remover took away after our open guards nothing: the folder is left to it.
    if (! alone.isLocked() || ! alone.isStillNamed())
        return false;
    work();
    // The lock is still held here and goes only on return, so no other owner can take this file
    // between the work and its removal. If the work throws, the lock is released but the file
    // stays.
    alone.removeName();
    return true;
}

bool whileItemUnowned (const OwnFolder& root, const std::filesystem::path& relative, const std::function<void()>& work)
{
    // The place comes from names alone: whether a root item carries the mark is for the caller to
    // check beforehand.
    const auto place = placeOf (relative);
    if (place == Place::rootItem)
        return whileUnowned (root, relative.begin()->string(), work);
    if (place == Place::none)
        return false;
    // The second step is the track, so a track folder and the items in it share one lock.
    return whileUnowned (root.child (tracksName), std::next (relative.begin())->string(), work);
}

void forEachItem (const OwnFolder& root,
                  const std::function<bool (const std::filesystem::path& relative, const OwnFolder& item)>& visit)
{
    for (const auto& name : folderNames (root))
    {
        // This folder may carry the mark too and would otherwise be visited as a root item.
        if (name == tracksName)
            continue;
        if (const auto item = root.child (name); isMarked (item) && ! visit (name, item))
            return;
    }
    const auto tracks = root.child (tracksName);
    for (const auto& trackName : folderNames (tracks))
    {
        if (! isTrackFolderName (trackName))
            continue;
        const auto track = tracks.child (trackName);
        // No mark is asked for inside a track folder; being opened is enough.
        for (const auto& itemName : folderNames (track))
            if (const auto item = track.child (itemName); item.isOpen() && ! visit (std::filesystem::path (tracksName) / trackName / itemName, item))
                return;
    }
}

} // namespace rev::platform::cachelayout
