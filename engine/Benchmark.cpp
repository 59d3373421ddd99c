#include "engine/RunModes.h"

#include <stdexcept>

namespace engine
{

void runBenchmark (const Args&, bool)
{
    throw std::runtime_error ("the benchmark is not available yet in this build of sonavel_engine");
}

void runProbe (const Args&)
{
    throw std::runtime_error ("the device probe is not available yet in this build of sonavel_engine");
}

} // namespace engine
