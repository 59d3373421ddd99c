#include "telemetry/DeadSessionRecord.h"

#include "telemetry/HostCrashFolders.h"
#include "telemetry/HostMinidumpSearch.h"
#include "telemetry/OsReportSearch.h"

namespace rev::telem
{

std::string hostNameOf (const juce::String& hostPath)
{
    const auto name = hostPath.substring (std::max (hostPath.lastIndexOfChar ('/'), hostPath.lastIndexOfChar ('\\')) + 1);
    const auto dot = name.lastIndexOfChar ('.');
    return (dot >= 0 ? name.substring (0, dot) : name).toStdString();
}

law::SessionIdentity readSessionIdentity (const juce::var& marker)
{
    law::SessionIdentity identity;
    identity.pid = static_cast<juce::int64> (marker.getProperty ("pid", 0));
    identity.launchMs = static_cast<juce::int64> (marker.getProperty ("launchMs", 0));
    identity.startMs = static_cast<juce::int64> (marker.getProperty ("startMs", 0));
    return identity;
}

bool findDeadSessionRecord (const juce::var& marker, law::Window window, std::string_view sentRecords,
                            FoundRecord& out, const CrashFiles& files)
{
    const auto hostName = hostNameOf (marker.getProperty ("hostPath", {}).toString());
    if (hostName.empty() || marker.getProperty ("format", {}).toString() != "Standalone")
        return false;
    const auto session = readSessionIdentity (marker);
    if (findHostMinidump (hostCrashFolders (hostName), window, sentRecords, out, session, files))
        return true;
    return findOsCrashReport (hostName, session, window, sentRecords, out, files);
}

} // namespace rev::telem
