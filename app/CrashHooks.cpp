#include "app/CrashHooks.h"

namespace rev::telem
{

const CrashHooks crashHooks { crashHookInit, crashHookClose, crashHookIsEnabled, 1, crashHookSetTag, crashHookErrorDialog };

const CrashHooks* installedCrashHooks = nullptr;

bool crashHookInit (const CrashConfig&) { return false; }
void crashHookClose() {}
bool crashHookIsEnabled() { return false; }
void crashHookSetTag (const char*, const char*) {}
bool crashHookErrorDialog (int, const char*, const char*, const char*, const char*) { return false; }

} // namespace rev::telem
