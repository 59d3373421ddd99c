#include "platform/OwnPaths.h"

#include "platform/Folders.h"

#include <array>
#include <string>

namespace rev::platform::ownpaths
{
namespace
{
constexpr const OwnPath* all[] {
    &settingsFile, &settingsLock, &frameSettingsFile, &frameSettingsLock, &sharedFrameSettings,
    &logFolder, &logFile, &oldLogFile,
    &telemetryFolder, &marker, &exitMark, &claimMark, &logTail, &installId, &sentRecords, &sentRecordsLock, &outbox, &envelope,
    &crashDatabase, &crashCompleted, &crashDump, &crashPending, &pendingEnvelope,
    &roomPresets, &roomPreset, &eqPresets, &eqPreset, &tuningProfile, &oldLogsFolder,
    &analysisFolder, &sourceAudio, &partAudio, &resultMeta, &decayCache, &engineLog,
    &importedSong, &importedRoom,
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
        case Base::cacheRoot: return defaultCacheFolder();
        case Base::chosenByUser: return homeFolder();
    }
    return {};
}

std::filesystem::path resolve (const OwnPath& path, const std::string& fill)
{
    std::string where (path.where);
    for (auto star = where.find ('*'); star != std::string::npos; star = where.find ('*', star + fill.size()))
        where.replace (star, 1, fill);
    return baseFolder (path.base) / where;
}

} // namespace rev::platform::ownpaths
