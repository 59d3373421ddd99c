#pragma once

#include "platform/CpuInfo.h"

#include <string>

namespace benchsupport
{

/** The processor's model name, for the benchmarks' headers. */
inline std::string cpuModel()
{
    return rev::platform::processorBrand();
}

} // namespace benchsupport
