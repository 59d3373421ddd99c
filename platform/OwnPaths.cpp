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
constexpr const OwnPath* all[] {
    &settingsFile, &settingsLock, &frameSettingsFile, &frameSettingsLock, &sharedFrameSettings,
    &userDirs, &logFolder, &logFile, &oldLogFile,
    &telemetryFolder, &marker, &exitMark, &claimMark, &logTail, &installId, &sentRecords, &sentRecordsLock, &outbox, &envelope,
    &crashDatabase, &crashCompleted, &crashDump, &crashPending, &pendingEnvelope,
    &roomPresets, &roomPreset, &eqPresets, &eqPreset, &tuningProfile, &oldLogsFolder,
    &analysisFolder, &sourceAudio, &partAudio, &resultMeta, &decayCache, &engineLog,
    &tracksFolder, &trackFolder, &copysTrackFolder, &trackAnalysisFolder, &itemMark, &ownerLock, &trackOwnerLock, &copysOwnerLock,
    &model, &roomPack, &importedSong, &importedRoom,
};
} // namespace

std::span<const OwnPath* const> allOwnPaths()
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
        for (const auto* path : all)
        {
            if (path->base != base || path->kind != Kind::folder || std::string_view (path->where).find ('*') != std::string_view::npos)
                continue;
            auto inside = OwnFolder::openChosen (baseFolder (base));
            for (const auto& step : std::filesystem::path (path->where))
                inside = inside.child (step.string());
            removed += inside.removeLeftovers (leftoverAgeMs, nowMs);
        }
    }
    // The root may be a folder of the user's: only the program's own analysis folders are cleaned.
    cachelayout::forEachItem (OwnFolder::openChosen (cacheRoot), [&] (const std::filesystem::path&, const OwnFolder& item) {
        removed += item.removeLeftovers (leftoverAgeMs, nowMs);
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

} // namespace rev::platform::ownpaths
