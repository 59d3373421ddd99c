#pragma once

namespace rev::telem
{

/** What the standalone processor hands the crash reporter when it starts it. */
struct CrashConfig
{
    const char* version = "";
    const char* databasePath = "";
    const char* handlerPath = "";
    bool development = false;
    const char* userId = "";
    const char* attachmentPath = "";
    const char* sourceCommit = "";
};

/** The crash reporter's operations, in this order. The program entry of the standalone application
    installs one constant table (installedCrashHooks) before anything else runs; code that finds the
    pointer empty (a plug-in loaded by a host) runs without a crash reporter. Texts are zero-terminated
    UTF-8; a missing text is an empty one. */
struct CrashHooks
{
    bool (*init) (const CrashConfig& config);
    void (*close)();
    bool (*isEnabled)();
    int flag; // 1 in the installed table; nothing reads it
    void (*setTag) (const char* key, const char* value);
    bool (*errorDialog) (int code, const char* place, const char* message, const char* extraKey, const char* extraValue);
};

/** The table the program entry installs. */
extern const CrashHooks crashHooks;

/** Empty until the program entry stores &crashHooks as its very first step; never changed after. */
extern const CrashHooks* installedCrashHooks;

/** The table's entries. The crash reporter behind them is not part of this build yet: init reports
    that it did not start, so the reporter stays disabled and every other entry does nothing. */
bool crashHookInit (const CrashConfig& config);
void crashHookClose();
bool crashHookIsEnabled();
void crashHookSetTag (const char* key, const char* value);
bool crashHookErrorDialog (int code, const char* place, const char* message, const char* extraKey, const char* extraValue);

} // namespace rev::telem
