/*
 * Keeps one mutex-guarded, duplicate-free list of release functions for the process and runs
 * through it on request.
 */
#include "session/ServiceRelease.h"
#include "platform/ModulePin.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace rev
{

namespace
{
struct Registry
{
    std::mutex mutex;
    std::vector<ServiceRelease> releases;
};

Registry& registry()
{
    static auto* kept = platform::makeForModuleLife<Registry>(); // outlives every service that registers here
    return *kept;
}
} // namespace

void registerServiceRelease (ServiceRelease release)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> held (r.mutex);
    if (release != nullptr && std::find (r.releases.begin(), r.releases.end(), release) == r.releases.end())
        r.releases.push_back (release);
}

void releaseRegisteredServices()
{
    auto& r = registry();
    // Calling from a copy leaves the mutex free, so a release may itself register without
    // deadlock; the list is not emptied, so a later call runs them again.
    std::vector<ServiceRelease> copy;
    {
        const std::lock_guard<std::mutex> held (r.mutex);
        copy = r.releases;
    }
    for (auto release : copy)
        release();
}

} // namespace rev
