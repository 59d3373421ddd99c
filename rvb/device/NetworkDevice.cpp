/*
 * Owns what one network needs on its device: backends, tensor contexts, buffers and the scheduler.
 * Tensors are described in a context first, then given memory by allocateWeights or
 * allocateInputs, and only then can write, upload or read touch them. makeScheduler comes after
 * setSecondBackend and prepares the graph; startCompute launches it and waitCompute must follow
 * before results are read. Release waits for the main backend and then frees things in order of
 * dependence.
 */
#include "rvb/device/NetworkDevice.h"

#include <cstring>
#include <stdexcept>

namespace rvb
{
namespace
{
    std::runtime_error sizeMismatch (const ggml_tensor* tensor)
    {
        return std::runtime_error (std::string ("size mismatch for ") + ggml_get_name (tensor));
    }

    // ggml aborts the process on an out-of-range or unallocated write; refuse those here instead.
    void checkRange (const ggml_tensor* tensor, size_t bytes)
    {
        // The buffer is null until the tensor's context has been allocated. Fewer bytes than the
        // tensor holds are accepted, and the transfer then covers only its beginning.
        if (tensor->buffer == nullptr || bytes > ggml_nbytes (tensor))
            throw sizeMismatch (tensor);
    }
} // namespace

// The gpu flag reads the member mainDevice, so mainDevice must be declared before gpu in the
// class: members are initialised in declaration order.
NetworkDevice::NetworkDevice (NetworkBackend main, const DeviceRegistry& registry)
    : registry (registry),
      mainBackend (std::move (main.backend)),
      mainDevice (std::move (main.device)),
      gpu (mainDevice.type != DeviceType::Cpu)
{
}

NetworkDevice::~NetworkDevice()
{
    release();
}

// Can run twice, since every pointer is null after the first pass. Exceptions from the wait are
// swallowed because one leaving a noexcept function would end the process.
void NetworkDevice::release() noexcept
{
    if (mainBackend != nullptr)
    {
        try
        {
            ggml_backend_synchronize (mainBackend.get());
        }
        catch (...)
        {
        }
    }
    // The scheduler refers to the backends, and the buffers live on one, so the backends go last.
    sched.reset();
    graphContext.reset();
    inputBuffer.reset();
    inputContext.reset();
    weightBuffer.reset();
    weightContext.reset();
    extraBackend.reset();
    mainBackend.reset();
}

// Call before makeScheduler, which hands the scheduler a raw pointer to this backend; replacing it
// while that scheduler lives would leave the pointer dangling.
void NetworkDevice::setSecondBackend (ggml_backend_ptr backend)
{
    extraBackend = std::move (backend);
}

void NetworkDevice::fail (const std::string& message) const
{
    // DeviceFailure derives from std::runtime_error, so a handler that tells the two apart must
    // catch it first.
    if (gpu)
        throw DeviceFailure (message);
    throw std::runtime_error (message);
}

// Waits for pending work but drops any error, unlike waitCompute, so it suits clean-up after a
// failure.
void NetworkDevice::settleDevice() noexcept
{
    if (sched == nullptr)
        return;
    try
    {
        ggml_backend_sched_synchronize (sched.get());
    }
    catch (...)
    {
    }
}

bool NetworkDevice::supportsFlashAttention (AttentionShape shape, ggml_type kv) const
{
    return registry.supportsFlashAttention (mainDevice, mainBackend.get(), shape, kv);
}

// The contexts hold only tensor and graph descriptions, because no_alloc is true; data lives in
// the buffers. Refilling a slot frees its old context, and tensor pointers from it become invalid.
ggml_context* NetworkDevice::makeContext (ggml_context_ptr& slot, size_t bytes)
{
    const ggml_init_params params { bytes, nullptr, true };
    slot.reset (ggml_init (params));
    if (slot == nullptr)
        throw std::bad_alloc();
    return slot.get();
}

ggml_context* NetworkDevice::makeWeightContext (int maxTensors)
{
    return makeContext (weightContext, static_cast<size_t> (maxTensors) * ggml_tensor_overhead());
}

ggml_context* NetworkDevice::makeInputContext (int maxTensors)
{
    return makeContext (inputContext, static_cast<size_t> (maxTensors) * ggml_tensor_overhead());
}

ggml_context* NetworkDevice::makeGraphContext (int maxTensors, size_t graphSize)
{
    // The graph itself is stored in this context as well, so its overhead for graphSize nodes is
    // added to that of the tensors.
    return makeContext (graphContext, static_cast<size_t> (maxTensors) * ggml_tensor_overhead()
                                          + ggml_graph_overhead_custom (graphSize, false));
}

bool NetworkDevice::allocateWeights()
{
    // The context must already hold its tensors: ggml gives memory to those present now, and later
    // ones would stay without a buffer.
    weightBuffer.reset (call ([&] { return ggml_backend_alloc_ctx_tensors (weightContext.get(), backend()); }));
    return weightBuffer != nullptr;
}

bool NetworkDevice::allocateInputs()
{
    inputBuffer.reset (call ([&] { return ggml_backend_alloc_ctx_tensors (inputContext.get(), backend()); }));
    return inputBuffer != nullptr;
}

void NetworkDevice::clearInputs()
{
    if (inputBuffer != nullptr)
        call ([&] { ggml_backend_buffer_clear (inputBuffer.get(), 0); });
}

void NetworkDevice::write (ggml_tensor* tensor, const void* data, size_t bytes)
{
    checkRange (tensor, bytes);
    call ([&] { ggml_backend_tensor_set (tensor, data, 0, bytes); });
}

void NetworkDevice::read (const ggml_tensor* tensor, void* data, size_t bytes) const
{
    checkRange (tensor, bytes);
    call ([&] { ggml_backend_tensor_get (tensor, data, 0, bytes); });
}

void NetworkDevice::upload (ggml_tensor* tensor, const std::vector<float>& values)
{
    // Compares element counts, not bytes, because the tensor may be 16-bit: 1000 floats take 4000
    // bytes here but 2000 once converted.
    if (static_cast<int64_t> (values.size()) != ggml_nelements (tensor))
        throw sizeMismatch (tensor);
    if (tensor->type == GGML_TYPE_F16)
    {
        std::vector<ggml_fp16_t> half (values.size());
        ggml_fp32_to_fp16_row (values.data(), half.data(), static_cast<int64_t> (values.size()));
        write (tensor, half.data(), half.size() * sizeof (ggml_fp16_t));
    }
    else
    {
        write (tensor, values.data(), values.size() * sizeof (float));
    }
}

void NetworkDevice::uploadAndWipe (ggml_tensor* tensor, std::vector<float>& values)
{
    // Host copies of weights must not outlive their upload, whichever way it ends.
    struct Wipe
    {
        std::vector<float>& values;
        ~Wipe() { std::memset (values.data(), 0, values.size() * sizeof (float)); }
    } wipe { values };
    upload (tensor, values);
}

bool NetworkDevice::makeScheduler (ggml_cgraph* graph, size_t graphSize)
{
    // The scheduler prefers earlier backends. BLAS goes before the CPU to take the operations it
    // supports, while a CPU helper goes behind a GPU to catch what that can't run.
    std::vector<ggml_backend_t> order;
    if (! gpu && extraBackend != nullptr)
        order = { extraBackend.get(), mainBackend.get() };
    else if (extraBackend != nullptr)
        order = { mainBackend.get(), extraBackend.get() };
    else
        order = { mainBackend.get() };

    return call ([&] {
        sched.reset (ggml_backend_sched_new (order.data(), nullptr, static_cast<int> (order.size()), graphSize,
                                             false, false));
        // The && chain stops at the first failure, so the graph is allocated only after a
        // successful reserve.
        return sched != nullptr && ggml_backend_sched_reserve (sched.get(), graph)
            && ggml_backend_sched_alloc_graph (sched.get(), graph);
    });
}

int NetworkDevice::splits() const
{
    return sched != nullptr ? ggml_backend_sched_get_n_splits (sched.get()) : 0;
}

bool NetworkDevice::startCompute (ggml_cgraph* graph)
{
    // True means the work was accepted, not finished; the graph's tensors must stay untouched
    // until waitCompute returns.
    return call ([&] { return ggml_backend_sched_graph_compute_async (sched.get(), graph) == GGML_STATUS_SUCCESS; });
}

void NetworkDevice::waitCompute()
{
    call ([&] { ggml_backend_sched_synchronize (sched.get()); });
}

} // namespace rvb
