#include "session/ServicesMutex.h"

#include "platform/ModulePin.h"

namespace rev
{

std::mutex& servicesMutex()
{
    // Kept to the module's end: a service may be released while static objects are torn down at exit.
    static auto* mutex = platform::makeForModuleLife<std::mutex>();
    return *mutex;
}

} // namespace rev
