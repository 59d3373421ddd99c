/*
 * Holds the process's single cache, whose construction the language guards against racing first
 * calls.
 */
#include "rvb/device/DeviceChoiceCache.h"

namespace rvb
{

DeviceChoiceCache& deviceChoiceCache()
{
    static DeviceChoiceCache cache;
    return cache;
}

} // namespace rvb
