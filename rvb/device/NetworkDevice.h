#pragma once

#include "rvb/DeviceFailure.h"
#include "rvb/device/NetworkBackend.h"

#include "ggml-cpp.h"

#include <exception>
#include <string>
#include <vector>

namespace rvb
{

/** Runs one call into a compute device under the failure rule of the network runtime.

    On the CPU the call's exceptions pass unchanged. On any other device a DeviceFailure passes
    unchanged, any other standard exception becomes a DeviceFailure with the same message, and anything
    else thrown becomes DeviceFailure "the compute device failed", so that the engine can tell a failed
    device from a failed input. */
template <typename Call>
decltype (auto) deviceCall (bool onGpu, Call&& call)
{
    if (! onGpu)
        return call();
    try
    {
        return call();
    }
    catch (const DeviceFailure&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        throw DeviceFailure (failure.what());
    }
    catch (...)
    {
        throw DeviceFailure ("the compute device failed");
    }
}

/** The device side of one network: its backends, its weight, input and graph contexts with their
    buffers, and its scheduler, with every call into them.

    Every call that allocates, writes, reads or computes on the device goes through deviceCall. The
    destructor (or release) frees everything in a fixed order: it settles the main backend, then frees
    the scheduler, the graph context, the input buffer and context, the weight buffer and context, the
    second backend and the main backend.

    One thread at a time. */
class NetworkDevice
{
public:
    /** Takes over the main backend, opened from `registry`. The network counts as on a GPU when its
        device is not a CPU. */
    explicit NetworkDevice (NetworkBackend main, const DeviceRegistry& registry = ggmlRegistry());
    ~NetworkDevice();

    NetworkDevice (const NetworkDevice&) = delete;
    NetworkDevice& operator= (const NetworkDevice&) = delete;

    /** Frees every device resource in the fixed order; afterwards the object holds nothing. */
    void release() noexcept;

    bool onGpu() const noexcept { return gpu; }
    ggml_backend_t backend() const noexcept { return mainBackend.get(); }
    ggml_backend_t secondBackend() const noexcept { return extraBackend.get(); }
    const RegistryDevice& device() const noexcept { return mainDevice; }

    /** The backend beside the main one (the CPU beside a GPU, BLAS beside the CPU). */
    void setSecondBackend (ggml_backend_ptr backend);

    /** deviceCall with this network's device. */
    template <typename Call>
    decltype (auto) call (Call&& backendCall) const
    {
        return deviceCall (gpu, std::forward<Call> (backendCall));
    }

    /** Throws `message` as a DeviceFailure on a GPU, else as std::runtime_error. */
    [[noreturn]] void fail (const std::string& message) const;

    /** Waits for the scheduler's work to end; swallows every failure, for use on the way out. */
    void settleDevice() noexcept;

    /** Whether the main backend runs flash attention of `shape` with keys and values of type `kv`. */
    bool supportsFlashAttention (AttentionShape shape, ggml_type kv) const;

    /** Metadata-only contexts. Each may be made once; the device object owns them. */
    ggml_context* makeWeightContext (int maxTensors);
    ggml_context* makeInputContext (int maxTensors);
    /** Room for `maxTensors` tensor headers plus one graph of `graphSize` nodes. */
    ggml_context* makeGraphContext (int maxTensors, size_t graphSize);

    /** Allocates every tensor of the weight or input context in one buffer on the main backend;
        false when the buffer can't be allocated. */
    bool allocateWeights();
    bool allocateInputs();
    /** Sets every byte of the input buffer to 0. */
    void clearInputs();

    /** Writes `bytes` from `data` to the start of `tensor`, or reads them back. */
    void write (ggml_tensor* tensor, const void* data, size_t bytes);
    void read (const ggml_tensor* tensor, void* data, size_t bytes) const;

    /** Writes `values` into `tensor`, converted to 16-bit floats when the tensor is 16-bit.
        Throws std::runtime_error "size mismatch for <tensor name>" when the counts differ. */
    void upload (ggml_tensor* tensor, const std::vector<float>& values);
    /** upload, then sets every byte of `values` to 0, also when the upload throws. */
    void uploadAndWipe (ggml_tensor* tensor, std::vector<float>& values);

    /** Makes the scheduler over the network's backends (BLAS ahead of the CPU; a GPU ahead of the CPU),
        reserves it for `graph` and allocates `graph`; false when any of it fails. */
    bool makeScheduler (ggml_cgraph* graph, size_t graphSize);
    ggml_backend_sched_t scheduler() const noexcept { return sched.get(); }
    /** The scheduler's graph splits; 0 before makeScheduler. */
    int splits() const;

    /** Starts the graph on the scheduler; true when it started with success. */
    bool startCompute (ggml_cgraph* graph);
    /** Waits for the graph started last. */
    void waitCompute();

private:
    ggml_context* makeContext (ggml_context_ptr& slot, size_t bytes);

    const DeviceRegistry& registry;
    ggml_backend_ptr mainBackend;
    RegistryDevice mainDevice;
    bool gpu = false;
    ggml_backend_ptr extraBackend;
    ggml_context_ptr weightContext;
    ggml_backend_buffer_ptr weightBuffer;
    ggml_context_ptr inputContext;
    ggml_backend_buffer_ptr inputBuffer;
    ggml_context_ptr graphContext;
    ggml_backend_sched_ptr sched;
};

} // namespace rvb
