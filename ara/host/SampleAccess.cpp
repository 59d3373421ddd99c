/*
 * Guards the host pointer with a shared mutex: reads may overlap, while withdraw needs the lock
 * alone to clear the pointer.
 */
#include "ara/host/SampleAccess.h"

#include <mutex>

namespace rev::ara
{

SampleAccess::SampleAccess (HostInterface& hostToUse, HostRef sourceRef)
    : host (&hostToUse), source (sourceRef)
{
}

bool SampleAccess::read (std::int64_t position, int frames, float* const* channels) const noexcept
{
    // Held through the host call, not just the null check, so withdraw cannot return in between.
    const std::shared_lock<std::shared_mutex> held (mutex);
    return host != nullptr && host->readAudioSamples (source, position, frames, channels);
}

void SampleAccess::withdraw()
{
    const std::unique_lock<std::shared_mutex> held (mutex);
    host = nullptr;
}

bool SampleAccess::isValid() const
{
    const std::shared_lock<std::shared_mutex> held (mutex);
    return host != nullptr;
}

} // namespace rev::ara
