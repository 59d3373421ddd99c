/*
 * Shortens names before handing them to pthread_setname_np, which on Linux refuses more than 15
 * bytes plus the terminating null.
 */
#include "platform/ThreadName.h"

#include "platform/FileName.h"

#include <pthread.h>

namespace rev::platform
{
namespace
{
    constexpr std::string::size_type maxNameBytes = 15;
}

std::string shortThreadName (const std::string& name)
{
    if (name.size() <= maxNameBytes)
        return name;
    const std::string prefix = "Sonavel ";
    // Searching backwards from 0 matches only at the start.
    auto shortName = name.rfind (prefix, 0) == 0 ? "Sv " + name.substr (prefix.size()) : name;
    return cutToBytes (shortName, maxNameBytes);
}

void setCurrentThreadName (const std::string& name)
{
    ::pthread_setname_np (::pthread_self(), shortThreadName (name).c_str());
}

} // namespace rev::platform
