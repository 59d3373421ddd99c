#pragma once

#include <atomic>
#include <mutex>

namespace rev
{

/** The mutex that guards the pointers of the process-wide background services of the sessions (the
    stem prefetcher and the decay tracker). Made on first use and kept until the process ends, so it
    outlives every service it guards. */
std::mutex& servicesMutex();

/** The service in `slot`; when there is none `make` builds and starts one. Call under servicesMutex. */
template <typename Service, typename Make>
Service& madeSharedService (std::atomic<Service*>& slot, Make&& make)
{
    auto* service = slot.load (std::memory_order_acquire);
    if (service == nullptr)
    {
        service = make();
        slot.store (service, std::memory_order_release);
    }
    return *service;
}

/** The service in `slot`, made on first use, all under servicesMutex. The reference is good only
    until the service is released: code that may run beside a release uses useSharedService. Any
    thread. */
template <typename Service, typename Make>
Service& sharedService (std::atomic<Service*>& slot, Make&& make)
{
    const std::lock_guard<std::mutex> held (servicesMutex());
    return madeSharedService (slot, make);
}

/** Calls `use` with the service in `slot` (made on first use) while holding servicesMutex, so that a
    release on another thread cannot take the service away in between. `use` must be short and take
    no lock that a service's thread holds while it waits for servicesMutex. Any thread. */
template <typename Service, typename Make, typename Use>
void useSharedService (std::atomic<Service*>& slot, Make&& make, Use&& use)
{
    const std::lock_guard<std::mutex> held (servicesMutex());
    use (madeSharedService (slot, make));
}

/** Takes the service out of `slot` under servicesMutex and destroys it after the mutex is let go, so
    that its destructor (which stops its thread, or leaves a thread that does not stop to finish on
    its own) never runs under the lock. Any thread. */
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
