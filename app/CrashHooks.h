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

/** Empty until the program entry stores the table (telemetry's crashHooks) as its very first step; never changed after. */
extern const CrashHooks* installedCrashHooks;

} // namespace rev::telem
