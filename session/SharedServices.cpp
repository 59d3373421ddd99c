/*
 * Keeps one count of live processors behind a mutex and tears the shared services down when a
 * release brings it to zero.
 */
#include "session/SharedServices.h"

#include "analysis/EngineSpeed.h"
#include "session/DecayTracker.h"
#include "session/ServiceRelease.h"
#include "session/StemPrefetcher.h"
#include "platform/ModulePin.h"

#include <mutex>

namespace rev
{

namespace
{
struct ProcessorCount
{
    std::mutex mutex;
    int live = 0;
};

ProcessorCount& processorCount()
{
    static auto* kept = platform::makeForModuleLife<ProcessorCount>(); // a processor may go while statics are torn down
    return *kept;
}
} // namespace

void countProcessorInstance()
{
    auto& count = processorCount();
    const std::lock_guard<std::mutex> held (count.mutex);
    ++count.live;
}

void releaseSharedServices()
{
    {
        auto& count = processorCount();
        const std::lock_guard<std::mutex> held (count.mutex);
        // Only the call that reaches exactly 0 goes on: with two processors live, the first
        // release leaves 1 and returns here.
        if (--count.live != 0)
            return;
    }
    // The count's mutex is already free, so a wait for a service's thread does not hold up a
    // processor counting itself.
    releaseAllSharedServices();
}

void releaseAllSharedServices()
{
    EngineSpeed::releaseInstance();
    DecayTracker::releaseInstance();
    StemPrefetcher::releaseInstance();
    releaseRegisteredServices();
}

int processorInstanceCount()
{
    auto& count = processorCount();
    const std::lock_guard<std::mutex> held (count.mutex);
    return count.live;
}

} // namespace rev
