#pragma once

#include "rvb/device/DeviceRegistry.h"

#include <mutex>
#include <optional>

namespace rvb
{

/** The process-wide memo of the automatic choice between an integrated GPU and the CPU, so that one
    engine run times the two only once, however many networks it builds. The comparison's timing runs
    while `mutex` is held. */
struct DeviceChoiceCache
{
    struct Answer
    {
        const void* integratedGpu = nullptr; // the two devices that were compared
        const void* cpu = nullptr;
        RegistryDevice winner;
    };

    std::mutex mutex;
    std::optional<Answer> answer;
};

/** The one cache of the process, made on first use. */
DeviceChoiceCache& deviceChoiceCache();

} // namespace rvb
