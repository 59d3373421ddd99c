/*
 * Deletes two old log files by name inside an opened support folder, then passes the analysis
 * cache's root and the current time to the general sweep of leftovers.
 */
#include "processor/StartupCleanup.h"

#include "analysis/AnalysisCache.h"
#include "app/DiagnosticLog.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace rev
{
namespace
{
constexpr std::uint16_t oldLogsRecord = 0x0A46;

void removeOldAraLogs()
{
    const auto support = platform::OwnFolder::openChosen (platform::userSupportFolder());
    const std::string logsName (platform::ownpaths::oldLogsFolder.where);
    const auto logs = support.child (logsName);
    if (! logs.isOpen())
        return;
    int deleted = 0;
    // The check for a regular file comes first, so a folder of that name is kept; only removals
    // that succeed are counted.
    for (const auto* name : { "Sonavel ARA.log", "Sonavel ARA.old.log" })
        if (logs.isRegular (name) && logs.remove (name))
            ++deleted;
    // Runs even when no file went, so an already empty folder goes too.
    support.removeEmptyFolder (logsName);
    if (deleted > 0)
        diag::logIntegers (oldLogsRecord, { deleted });
}
} // namespace

void removeStartupLeftovers()
{
    removeOldAraLogs();
    platform::ownpaths::removeLeftovers (AnalysisCache::root().getFullPathName().toStdString(), juce::Time::currentTimeMillis());
}

} // namespace rev
