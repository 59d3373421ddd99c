/*
 * Works out which device a run would use and times the test product on it. The device comes from
 * findDevice, falls back to the CPU when there is none, and may be swapped for the CPU once more
 * if it is Metal chosen under auto. Only then is it timed, so the reported name, kind and seconds
 * describe the same device.
 */
#include "rvb/device/DeviceInfo.h"

#include "rvb/device/FindDevice.h"
#include "rvb/device/GgmlLog.h"

#include <stdexcept>

namespace rvb
{
namespace
{
    // True when the backend does not start: a device we can't ask keeps its place.
    bool runsFlashAttention (const DeviceRegistry& registry, const RegistryDevice& device)
    {
        // Owned by this function, so the trial backend is freed on return, before probeDevice
        // times anything.
        ggml_backend_ptr backend;
        try
        {
            backend = registry.start (device);
        }
        catch (...)
        {
            return true;
        }
        if (backend == nullptr)
            return true;
        const AttentionShape shape { 64, 1151, 8 };
        return registry.supportsFlashAttention (device, backend.get(), shape, GGML_TYPE_F16)
            || registry.supportsFlashAttention (device, backend.get(), shape, GGML_TYPE_F32);
    }

    std::string kindWord (const RegistryDevice& device)
    {
        if (device.type == DeviceType::Cpu)
            return "cpu";
        if (nameStartsWith (device.name, "CUDA"))
            return "cuda";
        if (nameStartsWith (device.name, "Vulkan"))
            return "vulkan";
        return "metal";
    }
} // namespace

DeviceInfo probeDevice (const DeviceRegistry& registry, DeviceKind kind)
{
    routeGgmlLog();
    auto device = findDevice (registry, kind);
    if (! device)
        device = firstCpuDevice (registry);
    if (! device)
        throw std::runtime_error ("no compute backend available");

    // The costly check comes last because it starts a backend. An explicitly requested Metal
    // device is kept, and so is one with no CPU to replace it.
    if (kind == DeviceKind::Auto && isMetalName (device->name) && ! runsFlashAttention (registry, *device))
        if (auto cpu = firstCpuDevice (registry))
            device = cpu;

    DeviceInfo info;
    info.name = device->name;
    info.adapter = device->description;
    info.kind = kindWord (*device);
    info.productSeconds = registry.timeTestProduct (*device, device->type != DeviceType::Cpu, 0.0);
    // A failed timing is reported as 1e30; the lower threshold avoids comparing doubles for
    // equality.
    if (info.productSeconds > 1e29)
        throw std::runtime_error ("the compute device can't run the test product");
    return info;
}

DeviceInfo probeDevice (DeviceKind kind)
{
    return probeDevice (ggmlRegistry(), kind);
}

} // namespace rvb
