#include "engine/EngineMain.h"
#include "engine/SteadyClock.h"
#include "rvb/device/ThreadWaits.h"

int main (int argc, char** argv)
{
    rvb::restartWithPassiveThreadWaits (argv);
    // The start time comes first: the analysis reports elapsed time from here.
    const auto startNanoseconds = engine::steadyNanoseconds();
    return engine::runEngine ({ argv + 1, argv + argc }, startNanoseconds);
}
