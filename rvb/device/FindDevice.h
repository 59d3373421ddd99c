#pragma once

#include "rvb/DeviceKind.h"
#include "rvb/device/DeviceRegistry.h"

#include <optional>

namespace rvb
{

/** The registry device that `kind` means, or none.

    An explicit kind takes the first device of its sort (gpu: CUDA, else a GPU, else an integrated GPU;
    igpu: an integrated GPU, else a GPU; vulkan: a Vulkan GPU, else any Vulkan device). Auto takes
    CUDA, else a GPU, else the CPU; an integrated GPU wins over the CPU only when it runs the test
    product faster, which is timed once per process and pair of devices (deviceChoiceCache) and
    reported in one line on standard error. Accelerators are never chosen by their type. */
std::optional<RegistryDevice> findDevice (const DeviceRegistry& registry, DeviceKind kind);

/** findDevice over the tensor library's own registry. */
std::optional<RegistryDevice> findDevice (DeviceKind kind);

/** The first device of CPU type, or none. */
std::optional<RegistryDevice> firstCpuDevice (const DeviceRegistry& registry);

} // namespace rvb
