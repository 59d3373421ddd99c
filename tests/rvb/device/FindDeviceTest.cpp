/*
 * Tests which device findDevice picks for a requested kind. Most tests run on fake registries,
 * whose record of timings shows whether devices were compared. Auto compares speeds when it has to
 * decide between an integrated GPU and the CPU, and remembers the winner for the process. Tests
 * that depend on a comparison therefore clear that memory first.
 */
#include "rvb/device/FindDevice.h"

#include "tests/rvb/device/FakeRegistry.h"

#include <gtest/gtest.h>

using rvb::DeviceKind;
using testsupport::FakeDevice;
using testsupport::FakeRegistry;
using testsupport::fakeDevices;

namespace
{
std::string chosen (const FakeRegistry& registry, DeviceKind kind)
{
    const auto device = rvb::findDevice (registry, kind);
    return device ? device->name : "none";
}

struct ChoiceCase
{
    const char* devices;
    // expected device for auto, gpu, igpu, cuda, vulkan, cpu
    const char* expected[6];
};

// A CUDA device beats a Vulkan one listed before it, and a discrete GPU beats an integrated one,
// except for igpu. That kind prefers an integrated GPU but may settle for a discrete one, as in
// the second row, where it takes Vulkan0. In the row with two integrated GPUs there is no CPU to
// compare with, so auto takes the first untimed.
const ChoiceCase choiceCases[] = {
    { "CPU:cpu BLAS:accel", { "CPU", "none", "none", "none", "none", "CPU" } },
    { "Vulkan0:gpu CUDA0:gpu CPU:cpu", { "CUDA0", "CUDA0", "Vulkan0", "CUDA0", "Vulkan0", "CPU" } },
    { "Vulkan0:igpu Vulkan1:gpu CPU:cpu", { "Vulkan1", "Vulkan1", "Vulkan0", "none", "Vulkan1", "CPU" } },
    { "Vulkan0:igpu Vulkan1:igpu", { "Vulkan0", "Vulkan0", "Vulkan0", "none", "Vulkan0", "none" } },
    { "MTL0:igpu", { "MTL0", "MTL0", "MTL0", "none", "none", "none" } },
    { "MTL0:gpu CPU:cpu", { "MTL0", "MTL0", "MTL0", "none", "none", "CPU" } },
    // A CUDA device of accelerator type is found by its name only.
    { "CUDA0:accel CPU:cpu", { "CUDA0", "CUDA0", "none", "CUDA0", "none", "CPU" } },
    { "BLAS:accel", { "none", "none", "none", "none", "none", "none" } },
    { "", { "none", "none", "none", "none", "none", "none" } },
};

// In the same order as the columns of expected, since the test pairs the two by index.
const DeviceKind kinds[] = { DeviceKind::Auto, DeviceKind::Gpu, DeviceKind::Igpu,
                             DeviceKind::Cuda, DeviceKind::Vulkan, DeviceKind::Cpu };
} // namespace

TEST (FindDevice, ChoosesByKindWithoutTimingWhenNoComparisonIsNeeded)
{
    for (const auto& c : choiceCases)
    {
        const FakeRegistry registry (fakeDevices (c.devices));
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE (std::string (c.devices) + " kind " + std::to_string (static_cast<int> (kinds[k])));
            EXPECT_EQ (chosen (registry, kinds[k]), c.expected[k]);
        }
        EXPECT_TRUE (registry.timings.empty());
    }
}

// Passes only where the real registry offers no GPU: the automatic choice must then be the CPU,
// and the GPU kinds must find nothing, even if an accelerator is present.
TEST (FindDevice, TheRealRegistryNeverTakesBlasForAGpu)
{
    for (auto kind : kinds)
    {
        const auto device = rvb::findDevice (kind);
        if (kind == DeviceKind::Auto || kind == DeviceKind::Cpu)
        {
            ASSERT_TRUE (device.has_value());
            EXPECT_EQ (device->type, rvb::DeviceType::Cpu);
        }
        else
        {
            EXPECT_FALSE (device.has_value()) << device->name;
        }
    }
}

namespace
{
struct ComparisonCase
{
    const char* name;
    double gpuSeconds, cpuSeconds;
    const char* winner;
    const char* line;
};

// The GPU must be strictly faster to win, so a tie goes to the CPU. Times are given in seconds and
// printed in milliseconds with one decimal: 0.0125 becomes 12.5 ms. The huge time in the last row
// is reported as a product that can't be run, not as a number.
const ComparisonCase comparisonCases[] = {
    { "gpu faster", 0.002, 0.005, "MTL0", "sonavel_engine: MTL0 2.0 ms vs CPU 5.0 ms per test product\n" },
    { "tie", 0.004, 0.004, "CPU", "sonavel_engine: MTL0 4.0 ms vs CPU 4.0 ms per test product\n" },
    { "cpu faster", 0.0125, 0.0031, "CPU", "sonavel_engine: MTL0 12.5 ms vs CPU 3.1 ms per test product\n" },
    { "gpu can't run it", 1e30, 0.005, "CPU", "sonavel_engine: MTL0 can't run the test product: the CPU\n" },
};

FakeRegistry comparisonRegistry (double gpuSeconds, double cpuSeconds)
{
    auto devices = fakeDevices ("BLAS:accel MTL0:igpu CPU:cpu");
    // The indices follow the list above: 0 is BLAS, 1 is MTL0 and 2 is the CPU.
    devices[1].productSeconds = gpuSeconds;
    devices[2].productSeconds = cpuSeconds;
    return FakeRegistry (devices);
}
} // namespace

TEST (FindDevice, AutoComparesIntegratedGpuWithCpuOncePerProcess)
{
    for (const auto& c : comparisonCases)
    {
        SCOPED_TRACE (c.name);
        // Without this, an earlier winner could be remembered and the first choice below might not
        // compare.
        testsupport::forgetDeviceChoice();
        const auto registry = comparisonRegistry (c.gpuSeconds, c.cpuSeconds);

        testing::internal::CaptureStderr();
        EXPECT_EQ (chosen (registry, DeviceKind::Auto), c.winner);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.line);
        // Stops the test here if an entry is missing, as the next lines index both. The GPU is
        // timed first, with half set and a budget of 0.5 s; the CPU follows without half and with
        // a budget of 0.
        ASSERT_EQ (registry.timings.size(), 2u);
        EXPECT_EQ (registry.timings[0].device, "MTL0");
        EXPECT_TRUE (registry.timings[0].half);
        EXPECT_EQ (registry.timings[0].budget, 0.5);
        EXPECT_EQ (registry.timings[1].device, "CPU");
        EXPECT_FALSE (registry.timings[1].half);
        EXPECT_EQ (registry.timings[1].budget, 0.0);

        // The second choice of the run takes the remembered winner, silently and without timing.
        testing::internal::CaptureStderr();
        EXPECT_EQ (chosen (registry, DeviceKind::Auto), c.winner);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (registry.timings.size(), 2u);
    }
}

TEST (FindDevice, ComparisonOfOtherDevicesIsNotTakenFromTheMemo)
{
    testsupport::forgetDeviceChoice();
    const auto first = comparisonRegistry (0.001, 0.005);
    // Same names as in the first registry but a slower GPU, 9 ms against 5 ms. Both registries are
    // alive at once, so their devices have different ids.
    const auto second = comparisonRegistry (0.009, 0.005);
    testing::internal::CaptureStderr();
    EXPECT_EQ (chosen (first, DeviceKind::Auto), "MTL0");
    EXPECT_EQ (chosen (second, DeviceKind::Auto), "CPU");
    // Ends the capture; the text itself doesn't matter here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (second.timings.size(), 2u);
}

TEST (FindDevice, ExplicitKindsNeverCompare)
{
    // With the memory empty, a comparison would have to time the devices and so show up in
    // timings.
    testsupport::forgetDeviceChoice();
    const auto registry = comparisonRegistry (0.001, 0.005);
    EXPECT_EQ (chosen (registry, DeviceKind::Igpu), "MTL0");
    EXPECT_EQ (chosen (registry, DeviceKind::Gpu), "MTL0");
    EXPECT_EQ (chosen (registry, DeviceKind::Cpu), "CPU");
    EXPECT_TRUE (registry.timings.empty());
}
