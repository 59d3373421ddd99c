#pragma once

#include "telemetry/CrashFiles.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/SessionMatch.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace rev::telem
{

/** Whether the in-process crash reporter's database folder holds a minidump of the session: a
    "*.dmp" of 33 bytes to 20 MiB in its "new", "pending" or "completed" folder that reads, is
    stamped inside the window and matches the session. Modules and the sent-records list play no
    part. False for a missing database. Reads files only; telemetry thread. */
bool crashDatabaseHasSessionDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                                  const CrashFiles& files = CrashFiles::disk());

/** Whether a dump of the database was uploaded already: the first of the attributes
    "org.chromium.crashpad.database.uploaded" and "com.googlecode.crashpad.uploaded" that has a
    value of at least one byte is exactly "1". Each name is tried as it stands and then in the
    "user." namespace, where Linux keeps the attributes that programs set. */
bool isUploadedDump (const std::filesystem::path& file, const CrashFiles& files = CrashFiles::disk());

/** The session's newest minidump in the database's "completed" folder that was not uploaded, reads,
    is 33 bytes to 20 MiB, is stamped inside the window, matches the session and whose key is not in
    `sentRecords`: true with `out` = {kind standaloneSdkMinidump, match, file name, dump bytes,
    crash time, key}; false leaves `out` as it was. Reads files only; telemetry thread. */
bool findCrashDatabaseDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                            std::string_view sentRecords, FoundRecord& out, const CrashFiles& files = CrashFiles::disk());

} // namespace rev::telem
