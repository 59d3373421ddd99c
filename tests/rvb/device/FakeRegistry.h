#pragma once

#include "rvb/device/DeviceRegistry.h"

#include <string>
#include <vector>

namespace testsupport
{

/** One made-up device. Its backend, when it starts, is a real CPU backend, so that calls can run. */
struct FakeDevice
{
    enum class Start { works, returnsNull, throws };

    std::string name;
    rvb::DeviceType type = rvb::DeviceType::Cpu;
    std::string description;
    double productSeconds = 0.010;  // what timing the test product reports
    Start start = Start::works;
    bool flash16 = true;            // flash attention with 16-bit keys and values
    bool flash32 = true;            // ... with 32-bit keys and values
};

/** A registry of fake devices that records what was asked of it. */
class FakeRegistry final : public rvb::DeviceRegistry
{
public:
    struct Timing
    {
        std::string device;
        bool half;
        double budget;
    };

    explicit FakeRegistry (std::vector<FakeDevice> devices);

    std::vector<rvb::RegistryDevice> devices() const override;
    ggml_backend_ptr start (const rvb::RegistryDevice& device) const override;
    double timeTestProduct (const rvb::RegistryDevice& device, bool half, double budgetSeconds) const override;
    bool supportsFlashAttention (const rvb::RegistryDevice& device, ggml_backend_t backend, rvb::AttentionShape shape,
                                 ggml_type kv) const override;

    mutable std::vector<Timing> timings;
    mutable std::vector<rvb::AttentionShape> flashShapes;

private:
    const FakeDevice& fake (const rvb::RegistryDevice& device) const;

    std::vector<FakeDevice> list;
};

/** Fake devices from a list "name:type", blank-separated; type is cpu, gpu, igpu or accel. */
std::vector<FakeDevice> fakeDevices (const std::string& text);

/** Empties the process-wide memo of the integrated-GPU comparison. */
void forgetDeviceChoice();

} // namespace testsupport
