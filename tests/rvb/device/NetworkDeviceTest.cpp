/*
 * Exercises NetworkDevice and deviceCall on a real ggml CPU backend that can pretend to be a GPU,
 * so the error handling for GPUs runs on a machine without one. The tests cover how failures are
 * classified, how weights are uploaded and wiped, and one complete computation. That computation
 * shows the order of calls: declare tensors in a context, allocate them, upload, build the graph,
 * make the scheduler, start, wait, read and release.
 */
#include "rvb/device/NetworkDevice.h"

#include "rvb/device/FindDevice.h"

#include "tests/rvb/device/FakeRegistry.h"

#include "ggml-cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace
{
enum class Thrown { runtimeError, badAlloc, deviceFailure, integer, nothing };

// The integer stands for exceptions that don't derive from std::exception and so carry no message
// of their own.
void throwIt (Thrown what)
{
    switch (what)
    {
        case Thrown::runtimeError:  throw std::runtime_error ("buffer write failed");
        case Thrown::badAlloc:      throw std::bad_alloc();
        case Thrown::deviceFailure: throw rvb::DeviceFailure ("the GPU stopped");
        case Thrown::integer:       throw 42;
        case Thrown::nothing:       return;
    }
}

struct CallCase
{
    const char* name;
    bool onGpu;
    Thrown thrown;
    bool expectDeviceFailure;
    const char* message;  // nullptr: a non-standard exception leaves unchanged
};

// On a GPU whatever is thrown ends up as a DeviceFailure that keeps the original message, or gets
// a general one when there is none. On the CPU the exception passes through, and a DeviceFailure
// stays one. The text "std::bad_alloc" is what libstdc++ and libc++ return from what().
const CallCase callCases[] = {
    { "gpu, runtime error", true, Thrown::runtimeError, true, "buffer write failed" },
    { "gpu, bad_alloc", true, Thrown::badAlloc, true, "std::bad_alloc" },
    { "gpu, device failure", true, Thrown::deviceFailure, true, "the GPU stopped" },
    { "gpu, not a std::exception", true, Thrown::integer, true, "the compute device failed" },
    { "cpu, runtime error", false, Thrown::runtimeError, false, "buffer write failed" },
    { "cpu, bad_alloc", false, Thrown::badAlloc, false, "std::bad_alloc" },
    { "cpu, device failure", false, Thrown::deviceFailure, true, "the GPU stopped" },
    { "cpu, not a std::exception", false, Thrown::integer, false, nullptr },
};

// The backend is a CPU one whatever type is given; only the device description changes, and that
// is what onGpu and the failure handling go by.
rvb::NetworkBackend cpuBackend (rvb::DeviceType pretendType = rvb::DeviceType::Cpu)
{
    return { ggml_backend_ptr (ggml_backend_cpu_init()), { "CPU", "", pretendType, nullptr } };
}

// A device object whose contexts hold one named tensor of `count` floats, in the given type.
struct OneTensor
{
    explicit OneTensor (rvb::DeviceType type, ggml_type tensorType = GGML_TYPE_F32, int64_t count = 8)
        : device (cpuBackend (type))
    {
        // The tensor has to exist in the context before allocateWeights, which gives the declared
        // tensors their memory. Its name is set because the size mismatch message quotes it.
        auto* ctx = device.makeWeightContext (4);
        tensor = ggml_new_tensor_1d (ctx, tensorType, count);
        ggml_set_name (tensor, "blk.3.ff2Bias");
        EXPECT_TRUE (device.allocateWeights());
    }

    rvb::NetworkDevice device;
    // Lives in a context made by the device, so it must not be used after the device is released
    // or destroyed.
    ggml_tensor* tensor = nullptr;
};

// Returns 32-bit floats for either precision. Half floats are read as raw 16-bit values first,
// because read copies bytes and the byte count has to fit the tensor's own type.
std::vector<float> readBack (const rvb::NetworkDevice& device, const ggml_tensor* tensor)
{
    std::vector<float> out (static_cast<size_t> (ggml_nelements (tensor)));
    if (tensor->type == GGML_TYPE_F16)
    {
        std::vector<ggml_fp16_t> half (out.size());
        device.read (tensor, half.data(), half.size() * sizeof (ggml_fp16_t));
        ggml_fp16_to_fp32_row (half.data(), out.data(), static_cast<int64_t> (out.size()));
    }
    else
    {
        device.read (tensor, out.data(), out.size() * sizeof (float));
    }
    return out;
}
} // namespace

TEST (DeviceCall, TurnsGpuFailuresIntoDeviceFailuresAndLeavesCpuFailuresAlone)
{
    for (const auto& c : callCases)
    {
        SCOPED_TRACE (c.name);
        // Handlers are tried in order, so the one for DeviceFailure stands ahead of the general
        // one and the two outcomes can't be confused.
        try
        {
            rvb::deviceCall (c.onGpu, [&] { throwIt (c.thrown); });
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const rvb::DeviceFailure& failure)
        {
            EXPECT_TRUE (c.expectDeviceFailure);
            EXPECT_STREQ (failure.what(), c.message);
        }
        catch (const std::exception& failure)
        {
            EXPECT_FALSE (c.expectDeviceFailure);
            EXPECT_STREQ (failure.what(), c.message);
            // typeid on a reference gives the dynamic type, so this notices a bad_alloc that was
            // replaced by another exception with the same text.
            if (c.thrown == Thrown::badAlloc)
            {
                EXPECT_EQ (typeid (failure), typeid (std::bad_alloc));
            }
        }
        catch (int)
        {
            // Only the CPU row for the integer has a null message. On a GPU an integer that got
            // this far would fail here, since that row expects a text.
            EXPECT_EQ (c.message, nullptr);
        }
    }
}

TEST (DeviceCall, PassesResultsThrough)
{
    EXPECT_EQ (rvb::deviceCall (true, [] { return 7; }), 7);
    EXPECT_EQ (rvb::deviceCall (false, [] { return 7; }), 7);
}

TEST (NetworkDevice, FailIsADeviceFailureOnlyOnAGpu)
{
    const rvb::NetworkDevice cpu (cpuBackend());
    const rvb::NetworkDevice gpu (cpuBackend (rvb::DeviceType::Gpu));
    const rvb::NetworkDevice integrated (cpuBackend (rvb::DeviceType::IntegratedGpu));
    EXPECT_FALSE (cpu.onGpu());
    EXPECT_TRUE (gpu.onGpu());
    EXPECT_TRUE (integrated.onGpu());
    // A plain std::runtime_error with the same message is expected here; the integrated GPU
    // further down counts as a GPU.
    try
    {
        cpu.fail ("the GPU stopped");
    }
    catch (const rvb::DeviceFailure&)
    {
        ADD_FAILURE() << "a device failure on the CPU";
    }
    catch (const std::runtime_error& failure)
    {
        EXPECT_STREQ (failure.what(), "the GPU stopped");
    }
    EXPECT_THROW (gpu.fail ("not enough memory for the model"), rvb::DeviceFailure);
    EXPECT_THROW (integrated.fail ("input buffer allocation failed"), rvb::DeviceFailure);
}

// The tensor holds 8 floats, so 7, 9 and 0 are all wrong lengths. The mismatch is a mistake in the
// data and not in the device, so it stays a plain runtime_error even on the pretended GPU.
TEST (NetworkDevice, ShortOrLongUploadFailsAndStillWipesTheHostCopy)
{
    for (auto type : { rvb::DeviceType::Cpu, rvb::DeviceType::Gpu })
        for (size_t length : { 7u, 9u, 0u })
        {
            SCOPED_TRACE (length);
            OneTensor t (type);
            std::vector<float> values (length, 0.5f);
            try
            {
                t.device.uploadAndWipe (t.tensor, values);
                ADD_FAILURE() << "no failure";
            }
            catch (const rvb::DeviceFailure&)
            {
                ADD_FAILURE() << "a size mismatch is not a device failure";
            }
            catch (const std::runtime_error& failure)
            {
                EXPECT_STREQ (failure.what(), "size mismatch for blk.3.ff2Bias");
            }
            // Wiping overwrites the values with zeros and leaves the vector's size alone. For
            // length 0 the check on the next line holds trivially.
            EXPECT_EQ (values.size(), length);
            EXPECT_TRUE (std::all_of (values.begin(), values.end(), [] (float v) { return v == 0.0f; }));
        }
}

TEST (NetworkDevice, UploadWritesValuesInTheTensorsPrecision)
{
    // Several values are chosen for their half-float behaviour: 65504 is the largest finite half,
    // 1e-8 is too small and becomes 0, 3.14159265 rounds to 3.140625, and 1.0009765625 is the next
    // half above 1.
    const std::vector<float> values { 1.0f, -2.5f, 0.1f, 65504.0f, 1e-8f, 3.14159265f, -0.0f, 1.0009765625f };
    for (auto type : { GGML_TYPE_F32, GGML_TYPE_F16 })
    {
        SCOPED_TRACE (ggml_type_name (type));
        OneTensor t (rvb::DeviceType::Cpu, type);
        // The upload zeroes its source, so each type works on a copy and the original stays
        // available for the comparison.
        auto copy = values;
        t.device.uploadAndWipe (t.tensor, copy);
        EXPECT_TRUE (std::all_of (copy.begin(), copy.end(), [] (float v) { return v == 0.0f; }));
        const auto back = readBack (t.device, t.tensor);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // The expected half value comes from ggml's own conversion there and back, which makes
            // an exact comparison possible despite the rounding.
            const float expected = type == GGML_TYPE_F16 ? ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (values[i])) : values[i];
            EXPECT_EQ (back[i], expected) << i;
        }
    }
}

// Nine floats are 36 bytes against the tensor's 32. ggml's own tensor access asserts on its
// bounds, which would end the whole test process, so the device has to refuse with an exception
// first.
TEST (NetworkDevice, WritesOutsideATensorAreRefusedInsteadOfAborting)
{
    OneTensor t (rvb::DeviceType::Cpu);
    std::vector<float> nine (9, 1.0f);
    EXPECT_THROW (t.device.write (t.tensor, nine.data(), nine.size() * sizeof (float)), std::runtime_error);
    EXPECT_THROW (t.device.read (t.tensor, nine.data(), nine.size() * sizeof (float)), std::runtime_error);
}

TEST (NetworkDevice, SchedulerRunsBlasAheadOfTheCpuAndComputes)
{
    // A registry with a BLAS device, whatever this build has: the fake one runs on a CPU backend.
    const testsupport::FakeRegistry registry (testsupport::fakeDevices ("CPU:cpu BLAS:accel"));
    rvb::NetworkDevice device (rvb::openNetworkBackend (registry, rvb::DeviceKind::Cpu, {}), registry);
    rvb::useAllThreads (device.backend());
    device.setSecondBackend (rvb::openSecondBackend (registry, false));

    // y = W x with W [3 inputs, 2 outputs] and x [3, 1].
    auto* weights = device.makeWeightContext (2);
    auto* w = ggml_new_tensor_2d (weights, GGML_TYPE_F32, 3, 2);
    ASSERT_TRUE (device.allocateWeights());
    auto* inputs = device.makeInputContext (2);
    auto* x = ggml_new_tensor_2d (inputs, GGML_TYPE_F32, 3, 1);
    // Marks x as a graph input, whose data comes from outside the computation.
    ggml_set_input (x);
    ASSERT_TRUE (device.allocateInputs());
    // Clearing comes before the write to x; the other way round it would erase the values.
    device.clearInputs();
    // ggml's first dimension is the row length, so the rows of W are (1, 2, 3) and (4, 5, 6). With
    // x = (1, 0, -1) the results are 1 - 3 = -2 and 4 - 6 = -2.
    std::vector<float> weightValues { 1, 2, 3, 4, 5, 6 };
    device.uploadAndWipe (w, weightValues);
    const float xValues[] = { 1, 0, -1 };
    device.write (x, xValues, sizeof (xValues));

    auto* ctx = device.makeGraphContext (8, 64);
    auto* graph = ggml_new_graph_custom (ctx, 64, false);
    auto* y = ggml_mul_mat (ctx, w, x); // ne = [2, 1]
    // An output keeps its memory after the computation; without the mark the graph allocator may
    // reuse it for other tensors.
    ggml_set_output (y);
    ggml_build_forward_expand (graph, y);

    ASSERT_TRUE (device.makeScheduler (graph, 64));
    ASSERT_EQ (ggml_backend_sched_get_n_backends (device.scheduler()), 2);
    // The scheduler prefers backends with a lower index and expects the CPU last, so the helper
    // has to be at index 0.
    EXPECT_EQ (ggml_backend_sched_get_backend (device.scheduler(), 0), device.secondBackend());
    EXPECT_EQ (ggml_backend_sched_get_backend (device.scheduler(), 1), device.backend());
    EXPECT_GE (device.splits(), 1);

    ASSERT_TRUE (device.startCompute (graph));
    // startCompute need not have finished the work when it returns, so y is read only after this
    // wait.
    device.waitCompute();
    float out[2] = {};
    device.read (y, out, sizeof (out));
    EXPECT_EQ (out[0], -2.0f);
    EXPECT_EQ (out[1], -2.0f);

    device.settleDevice();
    device.release();
    EXPECT_EQ (device.backend(), nullptr);
    EXPECT_EQ (device.scheduler(), nullptr);
    // Settling a released device must do no harm, although its backend and scheduler are already
    // null.
    device.settleDevice();
}

TEST (NetworkDevice, SupportsFlashAttentionOnTheCpuInBothPrecisions)
{
    const rvb::NetworkDevice device (cpuBackend());
    EXPECT_TRUE (device.supportsFlashAttention ({ 64, 1151, 8 }, GGML_TYPE_F16));
    EXPECT_TRUE (device.supportsFlashAttention ({ 64, 1151, 8 }, GGML_TYPE_F32));
}
