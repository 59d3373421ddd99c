/*
 * Checks which device probeDevice reports for a kind, under which words, and how it times that
 * device with the test product. Unlike opening a network backend, probing falls back to the CPU
 * when the requested GPU kind is absent. The table runs over fake registries, which record the
 * timings and flash attention questions put to them; two further tests use the devices ggml really
 * offers. A time of 1e30 seconds stands for a product that can't be run.
 */
#include "rvb/device/DeviceInfo.h"
#include "rvb/device/TestProduct.h"

#include "tests/rvb/device/FakeRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using rvb::DeviceKind;
using testsupport::FakeDevice;
using testsupport::FakeRegistry;
using testsupport::fakeDevices;

namespace
{
struct ProbeCase
{
    const char* name;
    std::vector<FakeDevice> devices;
    DeviceKind kind;
    const char* device;  // expected answer, or the expected error message when `fails`
    const char* kindWord;
    bool half;
    bool fails = false;
};

// Takes the list by value, so the caller's list stays as it was. Only the first device changes,
// and the list must not be empty.
std::vector<FakeDevice> with (std::vector<FakeDevice> devices, void (*change) (FakeDevice&))
{
    change (devices[0]);
    return devices;
}

// The GPU rows that succeed expect a half-precision timing, even where only 32-bit flash attention
// is supported, and the CPU rows expect full precision. A device typed as GPU whose name fits
// neither CUDA nor Vulkan is reported as metal, as "Foo" shows.
std::vector<ProbeCase> probeCases()
{
    return {
        { "cpu only, auto", fakeDevices ("CPU:cpu BLAS:accel"), DeviceKind::Auto, "CPU", "cpu", false },
        { "cpu only, gpu asked", fakeDevices ("CPU:cpu BLAS:accel"), DeviceKind::Gpu, "CPU", "cpu", false },
        { "cpu only, vulkan asked", fakeDevices ("CPU:cpu BLAS:accel"), DeviceKind::Vulkan, "CPU", "cpu", false },
        { "cuda", fakeDevices ("CUDA0:gpu CPU:cpu"), DeviceKind::Auto, "CUDA0", "cuda", true },
        { "vulkan", fakeDevices ("Vulkan0:gpu CPU:cpu"), DeviceKind::Vulkan, "Vulkan0", "vulkan", true },
        { "other gpu names count as metal", fakeDevices ("Foo:gpu CPU:cpu"), DeviceKind::Gpu, "Foo", "metal", true },
        { "metal with flash attention", fakeDevices ("MTL0:gpu CPU:cpu"), DeviceKind::Auto, "MTL0", "metal", true },
        { "metal with 32-bit flash attention only",
          with (fakeDevices ("MTL0:gpu CPU:cpu"), [] (FakeDevice& d) { d.flash16 = false; }),
          DeviceKind::Auto, "MTL0", "metal", true },
        { "metal without flash attention, auto",
          with (fakeDevices ("MTL0:gpu CPU:cpu"), [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }),
          DeviceKind::Auto, "CPU", "cpu", false },
        { "metal without flash attention, gpu asked",
          with (fakeDevices ("Metal:gpu CPU:cpu"), [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }),
          DeviceKind::Gpu, "Metal", "metal", true },
        { "metal without flash attention and no cpu",
          with (fakeDevices ("MTL0:gpu"), [] (FakeDevice& d) { d.flash16 = d.flash32 = false; }),
          DeviceKind::Auto, "MTL0", "metal", true },
        { "metal that doesn't start keeps its place",
          with (fakeDevices ("MTL0:gpu CPU:cpu"), [] (FakeDevice& d) {
              // With flash attention off, a Metal device that starts gives way to the CPU under
              // Auto, as an earlier row shows. The start that throws is what leaves MTL0 as the
              // answer here.
              d.flash16 = d.flash32 = false;
              d.start = FakeDevice::Start::throws;
          }),
          DeviceKind::Auto, "MTL0", "metal", true },
        { "no cpu at all", fakeDevices ("BLAS:accel"), DeviceKind::Cpu, "no compute backend available", "", false, true },
        { "product fails",
          with (fakeDevices ("CPU:cpu"), [] (FakeDevice& d) { d.productSeconds = 1e30; }),
          DeviceKind::Auto, "the compute device can't run the test product", "", false, true },
    };
}
} // namespace

TEST (ProbeDevice, AnswersWithTheDeviceAKindMeans)
{
    for (const auto& c : probeCases())
    {
        SCOPED_TRACE (c.name);
        const FakeRegistry registry (c.devices);
        if (c.fails)
        {
            try
            {
                rvb::probeDevice (registry, c.kind);
                ADD_FAILURE() << "no failure";
            }
            catch (const std::runtime_error& failure)
            {
                // For a row that fails, the device column holds the exact error message instead of
                // a name.
                EXPECT_STREQ (failure.what(), c.device);
            }
            continue;
        }
        const auto info = rvb::probeDevice (registry, c.kind);
        EXPECT_EQ (info.name, c.device);
        EXPECT_EQ (info.kind, c.kindWord);
        // The fake's default time comes back unchanged, which is why an exact comparison of
        // doubles works.
        EXPECT_EQ (info.productSeconds, 0.010);
        // Exactly one device is timed, the one reported. The assertion stops the test before an
        // empty list is indexed.
        ASSERT_EQ (registry.timings.size(), 1u);
        EXPECT_EQ (registry.timings[0].device, c.device);
        EXPECT_EQ (registry.timings[0].half, c.half);
        EXPECT_EQ (registry.timings[0].budget, 0.0);
    }
}

TEST (ProbeDevice, AsksMetalAboutTheDefaultNetworkShapeOnlyUnderAuto)
{
    const FakeRegistry registry (fakeDevices ("MTL0:gpu CPU:cpu"));
    // The Gpu probe has to run first: the registry keeps what it was asked, so after an Auto probe
    // the list would no longer be empty.
    rvb::probeDevice (registry, DeviceKind::Gpu);
    EXPECT_TRUE (registry.flashShapes.empty());
    rvb::probeDevice (registry, DeviceKind::Auto);
    ASSERT_FALSE (registry.flashShapes.empty());
    EXPECT_EQ (registry.flashShapes[0].headDim, 64);
    EXPECT_EQ (registry.flashShapes[0].positions, 1151);
    EXPECT_EQ (registry.flashShapes[0].heads, 8);
}

TEST (ProbeDevice, AdapterIsTheDescription)
{
    auto devices = fakeDevices ("CUDA0:gpu CPU:cpu");
    devices[0].description = "Some Card 24GB";
    // The registry is a temporary that is gone after this statement, so the adapter text is read
    // when its source no longer exists.
    const auto info = rvb::probeDevice (FakeRegistry (devices), DeviceKind::Cuda);
    EXPECT_EQ (info.adapter, "Some Card 24GB");
}

TEST (ProbeDevice, ThisMachineAnswersWithItsCpu)
{
    // This overload takes no registry and runs the real product. The bounds below only ask for a
    // measured time: above zero and well under the 1e30 that marks a failure.
    const auto info = rvb::probeDevice (DeviceKind::Auto);
    EXPECT_EQ (info.name, "CPU");
    EXPECT_EQ (info.kind, "cpu");
    EXPECT_GT (info.productSeconds, 0.0);
    EXPECT_LT (info.productSeconds, 1e29);
}

TEST (TimeTestProduct, BlasDeviceCantRunTheProductAlone)
{
    // ggml's BLAS device multiplies matrices but has no GELU: it is a helper of the CPU, not a device.
    ggml_backend_dev_t blas = ggml_backend_dev_by_name ("BLAS");
    // Without BLAS there is no device to ask, so the test counts as skipped and not as passed.
    if (blas == nullptr)
        GTEST_SKIP() << "this build has no BLAS device (SONAVEL_GGML_BLAS is off)";
    EXPECT_EQ (ggml_backend_dev_type (blas), GGML_BACKEND_DEVICE_TYPE_ACCEL);
    EXPECT_EQ (rvb::timeTestProduct (blas, false, 0.0), 1e30);
}
