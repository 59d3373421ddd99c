/*
 * Finds the crash record of a dead standalone session. The marker yields a host name, a format and
 * a session identity; the first two decide whether the search runs at all, and the identity then
 * goes to both searches.
 */
#include "telemetry/DeadSessionRecord.h"

#include "telemetry/DeadSessionContext.h"
#include "telemetry/HostCrashFolders.h"
#include "telemetry/HostMinidumpSearch.h"
#include "telemetry/OsReportSearch.h"

namespace rev::telem
{

namespace
{
// Only the standalone program's own sessions are searched, so its reports carry this program's name,
// whatever host path a marker claims.
constexpr const char* standaloneProgramName = "Sonavel";
} // namespace

std::string hostNameOf (const juce::String& hostPath)
{
    // lastIndexOfChar gives -1 when a separator is absent, so a bare name starts at 0.
    // "C:\Apps\Host.v2.exe" becomes "Host.v2": only the last extension is cut.
    const auto name = hostPath.substring (std::max (hostPath.lastIndexOfChar ('/'), hostPath.lastIndexOfChar ('\\')) + 1);
    const auto dot = name.lastIndexOfChar ('.');
    return (dot >= 0 ? name.substring (0, dot) : name).toStdString();
}

law::SessionIdentity readSessionIdentity (const juce::var& marker)
{
    law::SessionIdentity identity;
    identity.pid = markerInt64 (marker, "pid");
    identity.launchMs = markerInt64 (marker, "launchMs");
    identity.startMs = markerInt64 (marker, "startMs");
    return identity;
}

bool findDeadSessionRecord (const juce::var& marker, law::Window window, std::string_view sentRecords,
                            FoundRecord& out, const CrashFiles& files)
{
    const auto hostName = hostNameOf (marker.getProperty ("hostPath", {}).toString());
    if (hostName.empty() || marker.getProperty ("format", {}).toString() != "Standalone")
        return false;
    const auto session = readSessionIdentity (marker);
    // Minidumps come first; the system's reports are searched only when no minidump was found.
    if (findHostMinidump (hostCrashFolders (hostName), window, sentRecords, out, session, files))
        return true;
    return findOsCrashReport (standaloneProgramName, session, window, sentRecords, out, files);
}

} // namespace rev::telem
