#include "platform/ModulePin.h"

#include <dlfcn.h>
#include <link.h>

namespace rev::platform
{

bool pinThisModule()
{
    static const bool pinned = []
    {
        Dl_info info;
        link_map* module = nullptr;
        if (::dladdr1 (reinterpret_cast<void*> (&pinThisModule), &info, reinterpret_cast<void**> (&module), RTLD_DL_LINKMAP) == 0
            || module == nullptr)
            return false;
        if (module->l_name == nullptr || module->l_name[0] == '\0')
            return true; // the executable, which is never unloaded
        // The handle is never closed: it is the pin.
        return ::dlopen (module->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    return pinned;
}

} // namespace rev::platform
