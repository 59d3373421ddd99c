#include "platform/ModulePin.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rev::platform
{
namespace
{
    /** The loaded object that holds this code: null when it cannot be found. */
    link_map* thisObject()
    {
        Dl_info info;
        link_map* object = nullptr;
        if (::dladdr1 (reinterpret_cast<void*> (&pinThisModule), &info, reinterpret_cast<void**> (&object), RTLD_DL_LINKMAP) == 0)
            return nullptr;
        return object;
    }

    bool isExecutable (const link_map* object)
    {
        return object->l_name == nullptr || object->l_name[0] == '\0';
    }

    std::atomic<bool> stays { false }; // pinned, or the executable: never unloaded

    // Whether the process has begun to exit (exit, or a return from main) or a host unloads the
    // module (dlclose) is told by exit handlers that belong to no module: the C library runs them at
    // exit and never at a dlclose, which runs only the handlers registered with that module's handle.
    // Such a handler may run after this module is gone, so it is a function of the C library's and
    // works on memory outside the module: sem_post on a semaphore, and free of the semaphore's memory
    // last of all.

    /** A semaphore that stays until the process exits, when the C library frees it; registered before
        the destructor of the object that makes it, the free runs after that destructor. Null when
        there is no memory or no handler for it. */
    sem_t* semaphoreFreedAtExit()
    {
        auto* semaphore = static_cast<sem_t*> (std::malloc (sizeof (sem_t)));
        if (semaphore == nullptr)
            return nullptr;
        if (::sem_init (semaphore, 0, 0) == 0 && __cxxabiv1::__cxa_atexit (&std::free, semaphore, nullptr) == 0)
            return semaphore;
        std::free (semaphore);
        return nullptr;
    }

    /** Has the C library post `begun` as the process begins to exit; registered after a destructor,
        the post comes before it. False when it cannot be registered. */
    bool postAtExit (sem_t* begun)
    {
        // The C library passes the semaphore (and the exit status, which sem_post never reads).
        const auto post = reinterpret_cast<void (*) (void*)> (reinterpret_cast<void (*)()> (&::sem_post));
        return __cxxabiv1::__cxa_atexit (post, begun, nullptr) == 0;
    }

    bool posted (sem_t* semaphore)
    {
        int value = 0;
        return ::sem_getvalue (semaphore, &value) == 0 && value > 0;
    }

    /** The releases of releaseAtUnload, run as the module's static objects go. Made before any other
        static object of the module, so that it goes after all of them. The same destructor runs as
        the process exits with the module loaded, while the module's threads may still run: then
        nothing is released. */
    struct UnloadReleases
    {
        std::mutex mutex;
        std::vector<std::function<void()>> releases;
        sem_t* const exitBegun = semaphoreFreedAtExit();
        bool watchingExit = false; // from the first release on: its post comes before this destructor

        void add (std::function<void()> release)
        {
            const std::lock_guard<std::mutex> held (mutex);
            if (! watchingExit && exitBegun != nullptr)
                watchingExit = postAtExit (exitBegun);
            releases.push_back (std::move (release));
        }

        ~UnloadReleases()
        {
            if (! unloading())
                return;
            for (auto release = releases.rbegin(); release != releases.rend(); ++release)
                (*release)();
        }

        /** A host's unload of a module that was never pinned, not the process's exit. */
        bool unloading() const
        {
            const auto* object = thisObject();
            return ! stays.load() && object != nullptr && ! isExecutable (object) && watchingExit && ! posted (exitBegun);
        }
    };
    UnloadReleases unloadReleases __attribute__ ((init_priority (101)));
} // namespace

bool pinThisModule()
{
    static const bool pinned = []
    {
        auto* module = thisObject();
        if (module == nullptr)
            return false;
        // The handle is never closed: it is the pin.
        const bool kept = isExecutable (module) || ::dlopen (module->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
        stays = kept;
        return kept;
    }();
    return pinned;
}

void releaseAtUnload (std::function<void()> release)
{
    unloadReleases.add (std::move (release));
}

} // namespace rev::platform
