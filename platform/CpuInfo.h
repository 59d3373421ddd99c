#pragma once

#include <filesystem>
#include <string>

namespace rev::platform
{

/** What the operating system says about the processor. Any thread; each call reads the system
    files again. */

/** The processor's model name (the "model name" line of /proc/cpuinfo), or "unknown". */
std::string processorBrand();

/** Physical cores: the distinct (package, core) pairs of the CPU topology. When the topology cannot be
    read, the standard hardware concurrency, and 1 when that is 0 too. */
int physicalCoreCount();

/** The same count read below `cpuFolder` (normally /sys/devices/system/cpu); 0 when it holds no
    readable topology. */
int physicalCoreCountIn (const std::filesystem::path& cpuFolder);

} // namespace rev::platform
