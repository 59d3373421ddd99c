#pragma once

#include <mutex>

namespace rev
{

/** The mutex that guards the pointers of the process-wide background services of the sessions (the
    stem prefetcher and the decay tracker). Made on first use and kept until the process ends, so it
    outlives every service it guards. */
std::mutex& servicesMutex();

} // namespace rev
