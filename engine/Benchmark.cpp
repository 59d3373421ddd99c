#include "engine/Benchmark.h"

#include "engine/CommandLine.h"
#include "engine/EventStream.h"
#include "engine/RunModes.h"
#include "engine/SteadyClock.h"
#include "rvb/device/DeviceInfo.h"

#include <stdexcept>

namespace engine
{

void runBenchmark (const Args&, bool)
{
    throw std::runtime_error ("the benchmark is not available yet in this build of sonavel_engine");
}

void runProbe (const Args& args)
{
    const double start = steadySeconds();
    const auto info = rvb::probeDevice (parseDeviceKind (args.device));
    emitEvent (probeEventLine (info.name, info.adapter, info.kind, info.productSeconds, steadySeconds() - start));
}

} // namespace engine
