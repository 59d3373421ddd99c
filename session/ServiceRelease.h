#pragma once

namespace rev
{

/** The release of a process-wide service that lives in a library above the sessions (such as the
    room engine's impulse-response render thread). That library registers its release here when it
    first makes the service, and the release of the shared services calls it, so the sessions never
    link upwards. */
using ServiceRelease = void (*)();

/** Adds `release` once (registering the same function again changes nothing). Any thread. */
void registerServiceRelease (ServiceRelease release);

/** Calls every registered release in registration order, outside any lock of its own. Each release
    decides for itself whether its service can go. Any thread. */
void releaseRegisteredServices();

} // namespace rev
