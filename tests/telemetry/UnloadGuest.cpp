// A module with the telemetry service in it, loaded and unloaded by unload_host as a plug-in host
// loads and unloads a plug-in: the service's thread is stuck in its scan, which returns only once
// the host writes to the pipe it was given.
#include "telemetry/TelemetryService.h"

#include <unistd.h>

#include <memory>

namespace
{
std::shared_ptr<rev::telem::TelemetryService> held;
}

/** Starts a service on `folder` whose scan writes a byte to `enteredFd` and then waits for one on
    `wakeFd`; its last holder waits 100 ms for the thread. */
extern "C" __attribute__ ((visibility ("default"))) void guestStartStuckService (const char* folder, int wakeFd, int enteredFd)
{
    held = rev::telem::TelemetryService::make();
    {
        const std::lock_guard<rev::telem::InheritingMutex> lock (held->stateLock);
        held->registered = true;
        held->folder = folder;
        held->timings.firstScanDelayMs = 0;
        held->timings.stopWaitMs = 100;
    }
    held->scanStandInForTesting = [wakeFd, enteredFd]
    {
        char byte = 1;
        [[maybe_unused]] const auto written = ::write (enteredFd, &byte, 1);
        [[maybe_unused]] const auto got = ::read (wakeFd, &byte, 1);
    };
    held->startThread();
}

/** Lets go of the service, as a processor does when the last instance goes. */
extern "C" __attribute__ ((visibility ("default"))) void guestReleaseService()
{
    held.reset();
}
