/*
 * Holds the single definition of the flag, which starts out false.
 */
#include "app/RunningStandalone.h"

namespace rev
{

std::atomic<bool> runningStandalone { false };

} // namespace rev
