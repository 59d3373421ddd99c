#include "engine/RunModes.h"

#include <stdexcept>

namespace engine
{

void runAnalysis (const Args&, double)
{
    throw std::runtime_error ("the analysis is not available yet in this build of sonavel_engine");
}

} // namespace engine
