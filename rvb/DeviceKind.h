#pragma once

namespace rvb
{

/** The compute device that a run asks for. The numbers are part of the engine's contract with the
    network runtime and never change. */
enum class DeviceKind : int
{
    Auto = 0,   // let the runtime choose
    Gpu = 1,    // the GPU
    Igpu = 2,   // an integrated GPU
    Cuda = 3,   // a CUDA device
    Vulkan = 4, // a Vulkan device
    Cpu = 5     // the CPU
};

} // namespace rvb
