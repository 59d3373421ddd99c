#include "session/ServicesMutex.h"

namespace rev
{

std::mutex& servicesMutex()
{
    // Never destroyed: a service may be released while static objects are torn down at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

} // namespace rev
