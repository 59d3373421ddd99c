#pragma once

#include "rvb/DeviceKind.h"
#include "rvb/device/DeviceRegistry.h"

namespace rvb
{

/** A started backend together with the registry device it runs on. */
struct NetworkBackend
{
    ggml_backend_ptr backend;
    RegistryDevice device;
};

/** Opens the backend that a network of the given attention shape is built on, for `kind`.

    A device that throws while starting is reported on standard error ("sonavel_engine: <name> can't be
    opened (<reason>)") and replaced by the CPU, as is one that does not start. Under auto, a Metal
    device that runs the network's flash attention neither with 16-bit nor with 32-bit keys is
    replaced by the CPU.

    Throws std::runtime_error "the requested compute device isn't available" when an explicit kind
    finds no device, and "no compute backend available" when the CPU is needed and can't be started. */
NetworkBackend openNetworkBackend (const DeviceRegistry& registry, DeviceKind kind, AttentionShape shape);

/** The backend that works beside a network's main one: the CPU beside a GPU, or the first "BLAS" device
    beside the CPU; null when there is none or it does not start. Uses every hardware thread. */
ggml_backend_ptr openSecondBackend (const DeviceRegistry& registry, bool mainOnGpu);

} // namespace rvb
