#pragma once

#include "telemetry/CrashFiles.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/SessionMatch.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace rev::telem
{

/** The crash record of a dead session, read from the session's marker: the standalone program's
    own minidumps in a host crash folder (findHostMinidump), else the operating system's reports
    about it (findOsCrashReport, for reports named after the standalone program "Sonavel", whatever
    the marker's host path says). `sentRecords` is the whole sent-records list, one key a line.

    Only a session whose marker's "format" is "Standalone" ran in a process of this program; for a
    session inside another program (a plug-in in a host) the answer is false before any file is
    opened, so another program's crash files, which hold its memory and its user's files, are never
    read. A marker without a host name is false too. True fills `out`; false leaves it as it was.
    Reads files only; telemetry thread. */
bool findDeadSessionRecord (const juce::var& marker, law::Window window, std::string_view sentRecords,
                            FoundRecord& out, const CrashFiles& files = CrashFiles::disk());

/** The host's name: the file name of the marker's "hostPath" without folder and extension; empty
    when the path ends in a separator. */
std::string hostNameOf (const juce::String& hostPath);

/** The session's "pid", "launchMs" and "startMs" from its marker (0 when missing). */
law::SessionIdentity readSessionIdentity (const juce::var& marker);

} // namespace rev::telem
