/*
 * Checks which device openNetworkBackend settles on for a requested kind, and what it throws when
 * nothing usable is left. The tests build a fake registry from a short text such as "CUDA0:gpu
 * CPU:cpu", alter its first device where needed, and then look at the opened backend, the captured
 * standard error and the questions the registry recorded. The last test asks ggml's own registry
 * instead, and its expectations hold for a build and machine that offer no GPU device.
 */
#include "rvb/device/NetworkBackend.h"

#include "tests/rvb/device/FakeRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using rvb::DeviceKind;
using testsupport::FakeDevice;
using testsupport::FakeRegistry;
using testsupport::fakeDevices;

namespace
{
// The three numbers differ, so the shape test below notices if head dimension, positions and heads
// reach the registry in the wrong order.
const rvb::AttentionShape networkShape { 128, 200, 4 };

// Turns only std::runtime_error into text; another exception type escapes and fails the calling
// test. The fixed text for a successful open makes an unexpected success show up as a plain string
// mismatch.
std::string failureOf (const rvb::DeviceRegistry& registry, DeviceKind kind)
{
    try
    {
        rvb::openNetworkBackend (registry, kind, networkShape);
    }
    catch (const std::runtime_error& failure)
    {
        return failure.what();
    }
    return "no failure";
}

struct OpenCase
{
    const char* name;
    std::vector<FakeDevice> devices;
    DeviceKind kind;
    const char* device;  // the device the backend runs on
    const char* error;   // standard-error text
};

// Alters the first device only, so the text must name at least one device and put the one to
// change in front.
std::vector<FakeDevice> changed (const char* text, void (*change) (FakeDevice&))
{
    auto devices = fakeDevices (text);
    change (devices[0]);
    return devices;
}

// A GPU that can't be started gives way to the CPU whether it throws or returns null, but only the
// throw leaves a line on standard error. Missing flash attention matters under Auto: MTL0 is
// passed over there, yet kept when Gpu is asked for. 32-bit support alone is enough to keep it
// under Auto.
std::vector<OpenCase> openCases()
{
    return {
        { "auto on a cpu machine", fakeDevices ("CPU:cpu BLAS:accel"), DeviceKind::Auto, "CPU", "" },
        { "gpu", fakeDevices ("CUDA0:gpu CPU:cpu"), DeviceKind::Gpu, "CUDA0", "" },
        { "gpu that throws",
          changed ("CUDA0:gpu CPU:cpu", [] (FakeDevice& d) { d.start = FakeDevice::Start::throws; }),
          DeviceKind::Cuda, "CPU", "sonavel_engine: CUDA0 can't be opened (driver gone)\n" },
        { "gpu that doesn't start",
          changed ("CUDA0:gpu CPU:cpu", [] (FakeDevice& d) { d.start = FakeDevice::Start::returnsNull; }),
          DeviceKind::Gpu, "CPU", "" },
        { "metal without flash attention, auto",
          changed ("MTL0:gpu CPU:cpu", [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }),
          DeviceKind::Auto, "CPU", "" },
        { "metal without flash attention, asked for",
          changed ("MTL0:gpu CPU:cpu", [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }),
          DeviceKind::Gpu, "MTL0", "" },
        { "metal with 32-bit flash attention, auto",
          changed ("MTL0:gpu CPU:cpu", [] (FakeDevice& d) { d.flash16 = false; }),
          DeviceKind::Auto, "MTL0", "" },
    };
}
} // namespace

TEST (OpenNetworkBackend, OpensTheDeviceOrStandsInWithTheCpu)
{
    for (const auto& c : openCases())
    {
        SCOPED_TRACE (c.name);
        const FakeRegistry registry (c.devices);
        // GoogleTest allows one standard-error capture at a time, so each row ends its own before
        // the next one starts.
        testing::internal::CaptureStderr();
        const auto opened = rvb::openNetworkBackend (registry, c.kind, networkShape);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.error);
        EXPECT_NE (opened.backend, nullptr);
        EXPECT_EQ (opened.device.name, c.device);
    }
}

TEST (OpenNetworkBackend, AsksMetalAboutTheNetworksOwnShape)
{
    const FakeRegistry registry (fakeDevices ("MTL0:gpu CPU:cpu"));
    rvb::openNetworkBackend (registry, DeviceKind::Auto, networkShape);
    ASSERT_FALSE (registry.flashShapes.empty());
    EXPECT_EQ (registry.flashShapes[0].headDim, 128);
    EXPECT_EQ (registry.flashShapes[0].positions, 200);
    EXPECT_EQ (registry.flashShapes[0].heads, 4);
}

TEST (OpenNetworkBackend, FailsWhenTheDeviceOrTheCpuIsMissing)
{
    const FakeRegistry cpuOnly (fakeDevices ("CPU:cpu BLAS:accel"));
    for (auto kind : { DeviceKind::Gpu, DeviceKind::Igpu, DeviceKind::Cuda, DeviceKind::Vulkan })
        EXPECT_EQ (failureOf (cpuOnly, kind), "the requested compute device isn't available");

    // Without a CPU the message depends on the request: Auto has nothing left to choose from,
    // while Cpu asks for one particular device that isn't there.
    const FakeRegistry nothing (fakeDevices ("BLAS:accel"));
    EXPECT_EQ (failureOf (nothing, DeviceKind::Auto), "no compute backend available");
    EXPECT_EQ (failureOf (nothing, DeviceKind::Cpu), "the requested compute device isn't available");

    const FakeRegistry brokenCpu (
        changed ("CPU:cpu", [] (FakeDevice& d) { d.start = FakeDevice::Start::returnsNull; }));
    EXPECT_EQ (failureOf (brokenCpu, DeviceKind::Auto), "no compute backend available");

    // Auto passes over this device for want of flash attention and then finds no CPU to stand in.
    // probeDevice differs here: it answers MTL0 for the same list.
    const FakeRegistry metalAlone (
        changed ("MTL0:gpu", [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }));
    EXPECT_EQ (failureOf (metalAlone, DeviceKind::Auto), "no compute backend available");

    testing::internal::CaptureStderr();
    const FakeRegistry throwingGpuNoCpu (
        changed ("CUDA0:gpu", [] (FakeDevice& d) { d.start = FakeDevice::Start::throws; }));
    EXPECT_EQ (failureOf (throwingGpuNoCpu, DeviceKind::Cuda), "no compute backend available");
    testing::internal::GetCapturedStderr();
}

TEST (OpenNetworkBackend, SecondBuildOfARunReusesTheComparison)
{
    // The first open below has to make the comparison itself, so a choice remembered from an
    // earlier test must be dropped first.
    testsupport::forgetDeviceChoice();
    auto devices = fakeDevices ("MTL0:igpu CPU:cpu");
    // 0.001 s is the 1.0 ms in the expected line; the CPU keeps the fake's own 0.010 s, printed as
    // 10.0 ms.
    devices[0].productSeconds = 0.001;
    const FakeRegistry registry (devices);

    testing::internal::CaptureStderr();
    const auto first = rvb::openNetworkBackend (registry, DeviceKind::Auto, networkShape);
    const auto second = rvb::openNetworkBackend (registry, DeviceKind::Auto, networkShape);
    const auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ (printed, "sonavel_engine: MTL0 1.0 ms vs CPU 10.0 ms per test product\n");
    EXPECT_EQ (first.device.name, "MTL0");
    EXPECT_EQ (second.device.name, "MTL0");
    // One timing for each of the two devices. A second comparison would bring this to four and
    // print the line twice.
    EXPECT_EQ (registry.timings.size(), 2u);
}

TEST (OpenNetworkBackend, ThisMachineRunsNetworksOnItsCpuBesideBlasWhenBuiltWithIt)
{
    const auto& registry = rvb::ggmlRegistry();
    for (auto kind : { DeviceKind::Gpu, DeviceKind::Igpu, DeviceKind::Cuda, DeviceKind::Vulkan })
        EXPECT_EQ (failureOf (registry, kind), "the requested compute device isn't available");
    for (auto kind : { DeviceKind::Auto, DeviceKind::Cpu })
    {
        const auto opened = rvb::openNetworkBackend (registry, kind, networkShape);
        EXPECT_EQ (opened.device.type, rvb::DeviceType::Cpu);
        EXPECT_STREQ (ggml_backend_name (opened.backend.get()), "CPU");
    }
    // With false the second backend is BLAS, or null when ggml has no such device; with true it is
    // a CPU backend.
    const auto second = rvb::openSecondBackend (registry, false);
    if (ggml_backend_dev_by_name ("BLAS") != nullptr)
    {
        ASSERT_NE (second, nullptr);
        EXPECT_STREQ (ggml_backend_name (second.get()), "BLAS");
    }
    else
        EXPECT_EQ (second, nullptr);
    const auto beside = rvb::openSecondBackend (registry, true);
    ASSERT_NE (beside, nullptr);
    EXPECT_STREQ (ggml_backend_name (beside.get()), "CPU");
}
