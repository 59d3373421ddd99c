#pragma once

#include "telemetry/CrashFiles.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/SessionMatch.h"

#include <string_view>

namespace rev::telem
{

/** Searches the operating system's crash reports about the host: in the logs folder's
    "DiagnosticReports" and then "DiagnosticReports/Retired", the "*.ips" and then "*.crash" files
    whose names begin with `hostName`, modified inside the window and at most 64 MiB. A report is
    accepted when it is not among `sentRecords`, matches the session and names the product (a parsed
    ".ips" in one of its images, any other report anywhere in its text). The newest accepted report
    wins, on equal times the first listed; `out` is then replaced with it (kind 1 for a parsed ".ips",
    else 2) and the answer is true. Otherwise `out` stays as it was. Reads files only; telemetry
    thread. */
bool findOsCrashReport (std::string_view hostName, const law::SessionIdentity& session, law::Window window,
                        std::string_view sentRecords, FoundRecord& out, const CrashFiles& files = CrashFiles::disk());

} // namespace rev::telem
