/*
 * Defines the hook pointer, already null before any dynamic initialiser runs.
 */
#include "app/CrashHooks.h"

namespace rev::telem
{

const CrashHooks* installedCrashHooks = nullptr;

} // namespace rev::telem
