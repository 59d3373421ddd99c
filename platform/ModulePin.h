#pragma once

#include <functional>
#include <utility>

namespace rev::platform
{

/** Keeps the shared library that holds this code (a plug-in's module) loaded until the process
    ends, as if it had been opened with RTLD_NODELETE: a host's later dlclose leaves it in place.
    Call it before anything can run the module's code after its last instance is gone (a thread left
    to finish, a handler another library keeps a pointer to). In a program's own executable there is
    nothing to pin. Any thread; the first call decides, later calls return its answer. True when the
    module is pinned or is the executable. */
bool pinThisModule();

/** Gives back, as this module is unloaded, an object it keeps for the rest of its life (one made on
    first use and never destroyed, because a late thread may still use it at the process's end), so
    that a host that loads and unloads the plug-in gets the memory back. `release` runs only where
    nothing of the module can run any more: as a host unloads (dlclose) a module that was never
    pinned. When the process exits (exit, a return from main) with the module still loaded, the
    module's threads may still run, so what is kept stays kept, as it does in a pinned module and in
    the program's own executable. Releases run in the reverse order of their registration, once the
    module's other static objects are gone. Any thread; must not throw. */
void releaseAtUnload (std::function<void()> release);

/** A new T for the rest of the module's life: never destroyed, but deleted as the module is unloaded
    where releaseAtUnload says. For "made on first use" objects:
    `static auto* lock = platform::makeForModuleLife<std::mutex>();` */
template <typename T, typename... Args>
T* makeForModuleLife (Args&&... args)
{
    auto* made = new T (std::forward<Args> (args)...);
    releaseAtUnload ([made] { delete made; });
    return made;
}

} // namespace rev::platform
