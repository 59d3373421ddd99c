#pragma once

#include <atomic>
#include <cstdint>

namespace rev::telem
{

/** When the message thread last ran: the telemetry service posts one stamp at a time and counts how
    long it stays pending to see a blocked message thread. Lock-free; any thread. */
struct MainThreadStamp
{
    std::atomic<std::int64_t> lastRanMs { 0 }; // wall-clock ms at which a stamp last ran
    std::atomic<int> count { 0 };              // stamps run so far
    std::atomic<bool> pending { false };       // a stamp is posted and has not run yet

    /** The body of a stamp, on the message thread: stores the time, counts, clears `pending`. */
    void ran() noexcept;
};

/** The process-wide stamp. */
extern MainThreadStamp mainThreadStamp;

/** The service's default watchdog: posts a message that runs mainThreadStamp.ran() on the message
    thread. False (nothing posted) when there is no message loop or it is quitting. Any thread. */
bool postMainThreadStamp();

} // namespace rev::telem
