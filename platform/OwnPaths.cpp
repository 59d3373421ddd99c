/*
 * Turns entries of the compile-time path list into real paths and opened folders, and clears old
 * leftovers from the program's folders. Lookups start at baseFolder, which asks for the folder
 * anew on each call, so no state is kept here. resolve fills the placeholders and nameOf takes the
 * last component of its result, while openFolder hands the base and the rest to OwnFolder
 * separately, so that links are followed only in the base's own path.
 */
#include "platform/OwnPaths.h"

#include "platform/CacheLayout.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"

#include <string_view>
#include <string>

namespace rev::platform::ownpaths
{
namespace
{
// Compares each pair once, at compile time. listed returns the first match, so a second entry of
// the same name could never be reached through it.
consteval bool namesAreUnique()
{
    for (std::size_t i = 0; i < std::size (all); ++i)
        for (std::size_t j = i + 1; j < std::size (all); ++j)
            if (std::string_view (all[i].name) == all[j].name)
                return false;
    return true;
}
static_assert (namesAreUnique(), "each path of the list has a name of its own");
} // namespace

std::span<const OwnPath> allOwnPaths()
{
    return all;
}

std::filesystem::path baseFolder (Base base)
{
    switch (base)
    {
        case Base::settingsFolder: return settingsFolder();
        case Base::machineFolder: return machineSupportFolder();
        case Base::supportFolder: return userSupportFolder();
        case Base::desktopFolder: return desktopFolder();
        case Base::userConfig: return settingsFolder().parent_path().parent_path();
        case Base::cacheRoot: return defaultCacheFolder();
        case Base::cacheFolder: return defaultCacheFolder().parent_path();
        case Base::chosenByUser: return homeFolder();
    }
    return {};
}

int removeLeftovers (const std::filesystem::path& cacheRoot, std::int64_t nowMs)
{
    int removed = 0;
    for (const auto base : { Base::settingsFolder, Base::supportFolder })
    {
        const auto folder = OwnFolder::openChosen (baseFolder (base));
        removed += folder.removeLeftovers (leftoverAgeMs, nowMs);
        for (const auto& path : all)
        {
            // An entry with a "*" names no single folder to open. Nested folders have entries of
            // their own, so "telemetry" and "telemetry/outbox" are each cleaned.
            if (path.base != base || path.kind != Kind::folder || std::string_view (path.where).find ('*') != std::string_view::npos)
                continue;
            removed += OwnFolder::open (baseFolder (base), path.where).removeLeftovers (leftoverAgeMs, nowMs);
        }
    }
    // The root may be a folder of the user's: only the program's own analysis folders are cleaned, and
    // only while no owner uses them (an armed take's side file waits for audio for as long as it likes).
    const auto root = OwnFolder::openChosen (cacheRoot);
    cachelayout::forEachItem (root, [&] (const std::filesystem::path& relative, const OwnFolder& item) {
        cachelayout::whileItemUnowned (root, relative, [&] { removed += item.removeLeftovers (leftoverAgeMs, nowMs); });
        return true;
    });
    return removed;
}

std::filesystem::path resolve (const OwnPath& path, const std::string& fill)
{
    std::string where (path.where);
    for (auto star = where.find ('*'); star != std::string::npos; star = where.find ('*', star + fill.size()))
        where.replace (star, 1, fill);
    return baseFolder (path.base) / where;
}

std::string nameOf (const OwnPath& path, const std::string& fill)
{
    // "telemetry/marker-*.json" with fill "7" gives "marker-7.json".
    return resolve (path, fill).filename().string();
}

OwnFolder openFolder (const OwnPath& folder, Make make, unsigned mode)
{
    const auto base = baseFolder (folder.base);
    return make == Make::yes ? OwnFolder::make (base, folder.where, mode) : OwnFolder::open (base, folder.where);
}

} // namespace rev::platform::ownpaths
