/*
 * Turns a DeviceKind into one registry device by sorting the registry's list into groups and
 * taking the first entry of the first group that isn't empty. Only auto with an integrated GPU and
 * a CPU, but neither CUDA nor another GPU, needs a measurement; compare makes it and keeps the
 * result in the shared deviceChoiceCache. Nothing here starts a backend for the caller: the result
 * only describes a device.
 */
#include "rvb/device/FindDevice.h"

#include "rvb/device/DeviceChoiceCache.h"

#include <cstdio>

namespace rvb
{
namespace
{
    // Groups keep the registry's order, so "first" means first listed. Grouping by type and by
    // name are independent: a GPU named "CUDA0" lands in both gpus and cuda.
    struct Sorted
    {
        std::vector<RegistryDevice> cpus, gpus, integratedGpus, cuda, vulkan;

        explicit Sorted (const std::vector<RegistryDevice>& devices)
        {
            for (const auto& device : devices)
            {
                if (device.type == DeviceType::Cpu)
                    cpus.push_back (device);
                else if (device.type == DeviceType::Gpu)
                    gpus.push_back (device);
                else if (device.type == DeviceType::IntegratedGpu)
                    integratedGpus.push_back (device);
                if (nameStartsWith (device.name, "CUDA"))
                    cuda.push_back (device);
                if (nameStartsWith (device.name, "Vulkan"))
                    vulkan.push_back (device);
            }
        }
    };

    std::optional<RegistryDevice> first (const std::vector<RegistryDevice>& list)
    {
        if (list.empty())
            return std::nullopt;
        return list.front();
    }

    // Returns the first entry of the earliest list that has one. The fold visits the lists from
    // left to right and keeps what it has found, so argument order is the order of preference.
    template <typename... Lists>
    std::optional<RegistryDevice> firstOf (const Lists&... lists)
    {
        std::optional<RegistryDevice> found;
        ((found = found ? found : first (lists)), ...);
        return found;
    }

    // Picks the faster of the two devices, from the memo if this same pair was the last one timed.
    // The memo holds one answer, so a different pair replaces it.
    RegistryDevice compare (const DeviceRegistry& registry, const RegistryDevice& gpu, const RegistryDevice& cpu)
    {
        auto& cache = deviceChoiceCache();
        // Held during the timing too: a second thread asking meanwhile waits and then reads the
        // answer, instead of timing at the same time and disturbing both measurements.
        std::lock_guard lock (cache.mutex);
        if (cache.answer && cache.answer->integratedGpu == gpu.id && cache.answer->cpu == cpu.id)
            return cache.answer->winner;

        // A device that can't run the product returns 1e30 and so loses to a working CPU. If both
        // fail, 1e30 < 1e30 is false and the CPU is chosen.
        const double gpuSeconds = registry.timeTestProduct (gpu, true, 0.5);
        const double cpuSeconds = registry.timeTestProduct (cpu, false, 0.0);
        if (gpuSeconds < 1e29)
            std::fprintf (stderr, "sonavel_engine: %s %.1f ms vs CPU %.1f ms per test product\n", gpu.name.c_str(),
                          gpuSeconds * 1000.0, cpuSeconds * 1000.0);
        else
            std::fprintf (stderr, "sonavel_engine: %s can't run the test product: the CPU\n", gpu.name.c_str());
        std::fflush (stderr);

        // Ties and failures go to the CPU: the GPU has to be measurably faster to be worth it.
        const auto& winner = gpuSeconds < cpuSeconds ? gpu : cpu;
        cache.answer = DeviceChoiceCache::Answer { gpu.id, cpu.id, winner };
        return winner;
    }
} // namespace

std::optional<RegistryDevice> findDevice (const DeviceRegistry& registry, DeviceKind kind)
{
    const Sorted sorted (registry.devices());
    switch (kind)
    {
        case DeviceKind::Gpu:
            return firstOf (sorted.cuda, sorted.gpus, sorted.integratedGpus);
        case DeviceKind::Igpu:
            return firstOf (sorted.integratedGpus, sorted.gpus);
        case DeviceKind::Cuda:
            return first (sorted.cuda);
        case DeviceKind::Vulkan:
            // Prefers a discrete GPU even when listed later: with an integrated Vulkan0 and a
            // discrete Vulkan1, Vulkan1 is returned.
            for (const auto& device : sorted.vulkan)
                if (device.type == DeviceType::Gpu)
                    return device;
            return first (sorted.vulkan);
        case DeviceKind::Cpu:
            return first (sorted.cpus);
        case DeviceKind::Auto:
            break;
    }
    if (auto found = firstOf (sorted.cuda, sorted.gpus))
        return found;
    if (! sorted.integratedGpus.empty())
    {
        // With no CPU to compare against, the integrated GPU is taken untimed.
        if (sorted.cpus.empty())
            return sorted.integratedGpus.front();
        return compare (registry, sorted.integratedGpus.front(), sorted.cpus.front());
    }
    return first (sorted.cpus);
}

std::optional<RegistryDevice> findDevice (DeviceKind kind)
{
    return findDevice (ggmlRegistry(), kind);
}

std::optional<RegistryDevice> firstCpuDevice (const DeviceRegistry& registry)
{
    return findDevice (registry, DeviceKind::Cpu);
}

} // namespace rvb
