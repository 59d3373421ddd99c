#pragma once

#include <atomic>
#include <mutex>

namespace rev
{

/** The mutex that guards the pointers of the process-wide background services of the sessions (the
    stem prefetcher and the decay tracker). Made on first use and kept until the process ends, so it
    outlives every service it guards. */
std::mutex& servicesMutex();

/** The service in `slot`; on first use `make` (called under servicesMutex) builds and starts it. The
    pointer is read without the mutex first, so later calls take no lock. Any thread. */
template <typename Service, typename Make>
Service& sharedService (std::atomic<Service*>& slot, Make&& make)
{
    if (auto* service = slot.load (std::memory_order_acquire))
        return *service;
    const std::lock_guard<std::mutex> held (servicesMutex());
    auto* service = slot.load (std::memory_order_acquire);
    if (service == nullptr)
    {
        service = make();
        slot.store (service, std::memory_order_release);
    }
    return *service;
}

/** Takes the service out of `slot` under servicesMutex and destroys it after the mutex is let go, so
    that its destructor (which stops its thread) never runs under the lock. Any thread. */
template <typename Service>
void releaseSharedService (std::atomic<Service*>& slot)
{
    Service* released = nullptr;
    {
        const std::lock_guard<std::mutex> held (servicesMutex());
        released = slot.exchange (nullptr);
    }
    delete released;
}

} // namespace rev
