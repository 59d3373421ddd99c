#pragma once

#include "telemetry/CrashFiles.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/SessionMatch.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace rev::telem
{

/** Searches hosts' crash folders (hostCrashFolders) for the session's minidump: in each folder,
    its "*.crash", then "*.dmp", then "*.mdmp" files of 33 bytes to 64 MiB, modified not before the
    window's start. A file is a whole minidump ("MDMP") or a crash form holding one. The dump (at
    most 20 MiB) must read, name the product in a module, be stamped inside the window, match the
    session and not be among `sentRecords`. The newest such dump wins (on equal times the first
    found); `out` is then replaced with it as kind 4 and the answer is true. Otherwise `out` stays
    as it was. Reads files only; telemetry thread. */
bool findHostMinidump (const std::vector<std::filesystem::path>& folders, law::Window window,
                       std::string_view sentRecords, FoundRecord& out, const law::SessionIdentity& session,
                       const CrashFiles& files = CrashFiles::disk());

} // namespace rev::telem
