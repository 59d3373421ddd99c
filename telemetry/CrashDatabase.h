#pragma once

#include "telemetry/CrashFiles.h"
#include "telemetry/SessionMatch.h"

#include <juce_core/juce_core.h>

namespace rev::telem
{

/** Whether the in-process crash reporter's database folder holds a minidump of the session: a
    "*.dmp" of 33 bytes to 20 MiB in its "new", "pending" or "completed" folder that reads, is
    stamped inside the window and matches the session. Modules and the sent-records list play no
    part. False for a missing database. Reads files only; telemetry thread. */
bool crashDatabaseHasSessionDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                                  const CrashFiles& files = CrashFiles::disk());

} // namespace rev::telem
