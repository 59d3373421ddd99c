#include "platform/ModulePin.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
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

    /** The releases of releaseAtUnload, run as the module's static objects go. Made before any other
        static object of the module, so that it goes after all of them. */
    struct UnloadReleases
    {
        std::mutex mutex;
        std::vector<std::function<void()>> releases;

        ~UnloadReleases()
        {
            const auto* object = thisObject();
            if (stays.load() || object == nullptr || isExecutable (object))
                return;
            for (auto release = releases.rbegin(); release != releases.rend(); ++release)
                (*release)();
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
    const std::lock_guard<std::mutex> held (unloadReleases.mutex);
    unloadReleases.releases.push_back (std::move (release));
}

} // namespace rev::platform
