#pragma once

#include <atomic>

namespace rev
{

/** True once the standalone frame is about to construct its processor; never cleared. The processor
    reads it in its constructor to choose its buses. */
extern std::atomic<bool> runningStandalone;

} // namespace rev
