/*
 * Stands in for the device registry in tests: it offers made-up devices, answers from their fields
 * and records the timing and flash attention questions put to it. The devices it hands out carry a
 * pointer to their FakeDevice, by which later calls find the answers.
 */
#include "tests/rvb/device/FakeRegistry.h"

#include "rvb/device/DeviceChoiceCache.h"

#include "ggml-cpu.h"

#include <sstream>
#include <stdexcept>

namespace testsupport
{

FakeRegistry::FakeRegistry (std::vector<FakeDevice> devices) : list (std::move (devices))
{
}

std::vector<rvb::RegistryDevice> FakeRegistry::devices() const
{
    std::vector<rvb::RegistryDevice> out;
    for (const auto& device : list)
        out.push_back ({ device.name, device.description, device.type, &device });
    return out;
}

const FakeDevice& FakeRegistry::fake (const rvb::RegistryDevice& device) const
{
    return *static_cast<const FakeDevice*> (device.id);
}

ggml_backend_ptr FakeRegistry::start (const rvb::RegistryDevice& device) const
{
    switch (fake (device).start)
    {
        case FakeDevice::Start::works:       return ggml_backend_ptr (ggml_backend_cpu_init());
        case FakeDevice::Start::returnsNull: return nullptr;
        case FakeDevice::Start::throws:      throw std::runtime_error ("driver gone");
    }
    // None of the three enumerators gets here.
    return nullptr;
}

double FakeRegistry::timeTestProduct (const rvb::RegistryDevice& device, bool half, double budgetSeconds) const
{
    // Noted before answering, in a mutable list because the interface is const. Tests read it to
    // see who was timed, in which order.
    timings.push_back ({ device.name, half, budgetSeconds });
    return fake (device).productSeconds;
}

bool FakeRegistry::supportsFlashAttention (const rvb::RegistryDevice& device, ggml_backend_t, rvb::AttentionShape shape,
                                           ggml_type kv) const
{
    flashShapes.push_back (shape);
    return kv == GGML_TYPE_F16 ? fake (device).flash16 : fake (device).flash32;
}

std::vector<FakeDevice> fakeDevices (const std::string& text)
{
    std::vector<FakeDevice> devices;
    std::istringstream words (text);
    std::string word;
    while (words >> word)
    {
        // \"MTL0:igpu\" splits into the name \"MTL0\" and the type \"igpu\". The colon is
        // required: without it the whole word would serve as both. A type other than the three
        // named below becomes an accelerator.
        const auto colon = word.find (':');
        const auto type = word.substr (colon + 1);
        FakeDevice device;
        device.name = word.substr (0, colon);
        device.type = type == "cpu"    ? rvb::DeviceType::Cpu
                    : type == "gpu"    ? rvb::DeviceType::Gpu
                    : type == "igpu"   ? rvb::DeviceType::IntegratedGpu
                                       : rvb::DeviceType::Accelerator;
        devices.push_back (device);
    }
    return devices;
}

void forgetDeviceChoice()
{
    auto& cache = rvb::deviceChoiceCache();
    // The answer is shared by the whole process, so it is cleared under the cache's own lock.
    std::lock_guard lock (cache.mutex);
    cache.answer.reset();
}

} // namespace testsupport
