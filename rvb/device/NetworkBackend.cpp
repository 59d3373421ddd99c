/*
 * Starts the backends a network runs on, putting the CPU in place of a main device that can't be
 * used. openNetworkBackend finds the device, tries to start it, and then checks a Metal device
 * chosen under auto for flash attention; each step may lead to startCpu, the last resort, which
 * throws when it fails. openSecondBackend serves the optional helper, so its start failures yield
 * null instead of an exception.
 */
#include "rvb/device/NetworkBackend.h"

#include "rvb/device/FindDevice.h"

#include <cstdio>
#include <stdexcept>

namespace rvb
{
namespace
{
    const char* const noBackend = "no compute backend available";

    // A missing CPU device, a throw while starting and a null backend all end in the same message,
    // so callers see one kind of failure.
    NetworkBackend startCpu (const DeviceRegistry& registry)
    {
        const auto cpu = firstCpuDevice (registry);
        if (! cpu)
            throw std::runtime_error (noBackend);
        ggml_backend_ptr backend;
        try
        {
            backend = registry.start (*cpu);
        }
        catch (...)
        {
            throw std::runtime_error (noBackend);
        }
        if (backend == nullptr)
            throw std::runtime_error (noBackend);
        return { std::move (backend), *cpu };
    }

    // Returns null both when start throws and when it returns null itself, but only a throw is
    // reported.
    ggml_backend_ptr startOrReport (const DeviceRegistry& registry, const RegistryDevice& device)
    {
        auto report = [&] (const char* reason) {
            std::fprintf (stderr, "sonavel_engine: %s can't be opened (%s)\n", device.name.c_str(), reason);
            std::fflush (stderr);
        };
        try
        {
            return registry.start (device);
        }
        catch (const std::exception& failure)
        {
            report (failure.what());
        }
        catch (...)
        {
            report ("unknown failure");
        }
        return nullptr;
    }

    ggml_backend_ptr startQuietly (const DeviceRegistry& registry, const RegistryDevice& device)
    {
        try
        {
            auto backend = registry.start (device);
            if (backend != nullptr)
                useAllThreads (backend.get());
            return backend;
        }
        catch (...)
        {
            return nullptr;
        }
    }
} // namespace

NetworkBackend openNetworkBackend (const DeviceRegistry& registry, DeviceKind kind, AttentionShape shape)
{
    const auto device = findDevice (registry, kind);
    if (! device && kind != DeviceKind::Auto)
        throw std::runtime_error ("the requested compute device isn't available");

    NetworkBackend opened;
    if (device)
        opened = { startOrReport (registry, *device), *device };
    // Also reached when auto found no device. Afterwards the backend is not null, which the
    // attention check below relies on, and opened.device names the device really in use.
    if (opened.backend == nullptr)
        opened = startCpu (registry);

    // A Metal device's name carries the same prefix as its backend's.
    if (kind == DeviceKind::Auto && isMetalName (opened.device.name))
    {
        const bool runsAttention =
            registry.supportsFlashAttention (opened.device, opened.backend.get(), shape, GGML_TYPE_F16)
            || registry.supportsFlashAttention (opened.device, opened.backend.get(), shape, GGML_TYPE_F32);
        if (! runsAttention)
        {
            // Frees the Metal backend before the CPU one starts, so the two never exist together.
            opened.backend.reset();
            opened = startCpu (registry);
        }
    }
    return opened;
}

ggml_backend_ptr openSecondBackend (const DeviceRegistry& registry, bool mainOnGpu)
{
    // Only the first matching device is tried; if it doesn't start, later matches are not
    // considered.
    for (const auto& device : registry.devices())
    {
        const bool wanted = mainOnGpu ? device.type == DeviceType::Cpu : nameStartsWith (device.name, "BLAS");
        if (wanted)
            return startQuietly (registry, device);
    }
    return nullptr;
}

} // namespace rvb
