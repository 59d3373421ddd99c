#include "platform/ThreadName.h"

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
    auto shortName = name.rfind (prefix, 0) == 0 ? "Sv " + name.substr (prefix.size()) : name;
    if (shortName.size() <= maxNameBytes)
        return shortName;
    auto end = maxNameBytes;
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (end > 0 && (static_cast<unsigned char> (shortName[end]) & 0xC0) == 0x80)
        --end;
    return shortName.substr (0, end);
}

void setCurrentThreadName (const std::string& name)
{
    ::pthread_setname_np (::pthread_self(), shortThreadName (name).c_str());
}

} // namespace rev::platform
