#pragma once

#include "rvb/DeviceKind.h"
#include "rvb/device/DeviceRegistry.h"

#include <string>

namespace rvb
{

/** The engine's probe answer: which device a run of a given kind would use, and how fast it is. */
struct DeviceInfo
{
    std::string name;            // the device's name
    std::string adapter;         // its description; empty when it has none
    std::string kind;            // "cpu", "metal", "cuda" or "vulkan"
    double productSeconds = 0.0; // fastest timed run of the test product (timeTestProduct)
};

/** Finds the device for `kind` and times the test product on it (16-bit unless it is a CPU, three
    timed runs). Needs no model.

    Unlike a network build, a kind that finds no device is answered with the CPU. Under auto, a Metal
    device that runs flash attention neither with 16-bit nor with 32-bit keys is replaced by the CPU.
    Routes the tensor library's warnings and errors to standard error.

    Throws std::runtime_error "no compute backend available" when not even a CPU device exists, and
    "the compute device can't run the test product" when the timing fails. */
DeviceInfo probeDevice (const DeviceRegistry& registry, DeviceKind kind);

/** probeDevice over the tensor library's own registry. */
DeviceInfo probeDevice (DeviceKind kind);

} // namespace rvb
