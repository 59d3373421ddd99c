#pragma once

#include <cstdint>

namespace engine
{

/** Monotonic clock readings. Every duration the engine reports comes from here. */
int64_t steadyNanoseconds();
double steadySeconds();

/** Replaces the clock that steadySeconds reads (nullptr restores the real one). For tests that
    check time-based throttling without sleeping. */
void setSteadySecondsForTesting (double (*clock)());

} // namespace engine
