#pragma once

#include "app/CrashHooks.h"

#include <string>

/** The crash reporter's hooks behind the table the program entry installs: the set-up of the
    in-process crash reporter, its close, tags, error-dialog events, the log's breadcrumbs and the
    synthetic test crash armed by the environment variable "SONAVEL_SENTRY_TEST_CRASH". */
namespace rev::telem
{

/** The table the program entry installs. */
extern const CrashHooks crashHooks;

bool crashHookInit (const CrashConfig& config);
void crashHookClose();
bool crashHookIsEnabled();
void crashHookSetTag (const char* key, const char* value);
/** Captures an error dialog as a message event of the crash reporter: true only when its envelope was
    written (false for a code of 0 or less, a reporter that is not running, a write that failed). */
bool crashHookErrorDialog (int code, const char* place, const char* message, const char* extraKey, const char* extraValue);

/** The diagnostic log's line callback while the crash reporter runs (called under the log's lock). */
void crashHookLogToBreadcrumb (const std::string& line);

/** The test thread: sleeps 3 s, then stores through a null pointer. */
void syntheticCrashThread();

/** Starts `body` on a detached thread: 0, or the system error code when no thread was made. */
using CrashThreadStarter = int (*) (void (*body)());

/** Tests only: replaces the starter of the test thread (nullptr restores the real one). */
void setCrashThreadStarterForTesting (CrashThreadStarter starter);

} // namespace rev::telem
