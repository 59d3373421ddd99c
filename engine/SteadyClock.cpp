/*
 * Reads the steady clock; a test clock, held in one pointer for the whole process, replaces the
 * seconds reading but leaves `steadyNanoseconds` on the real clock.
 */
#include "engine/SteadyClock.h"

#include <chrono>

namespace engine
{
namespace
{
    double (*testClock)() = nullptr;
}

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

double steadySeconds()
{
    if (testClock != nullptr)
        return testClock();
    return static_cast<double> (steadyNanoseconds()) / 1e9;
}

void setSteadySecondsForTesting (double (*clock)())
{
    testClock = clock;
}

} // namespace engine
