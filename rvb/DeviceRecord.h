#pragma once

#include <string>

namespace rvb
{

/** The compute device of the most recently built network, kept once per process so that the engine's
    failure handler can say which device failed.

    The network runtime stores a new record each time it builds a network; readers take a copy.
    Both happen under one mutex, so a copy is never half old and half new. Any thread. */
struct DeviceRecord
{
    std::string name;     // as Bsr::deviceName gives it, with its " fp16" or " fp32" ending
    std::string adapter;  // the device's description; empty when it has none
    bool onGpu = false;   // true when the network runs on a device other than the CPU
};

/** A copy of the process-wide record; empty strings and false before any network was built. */
DeviceRecord lastDevice();

/** Replaces the process-wide record. Called by the network runtime before it uploads weights. */
void storeDevice (DeviceRecord record);

} // namespace rvb
