#pragma once

#include "ggml-cpp.h"

#include <string>
#include <string_view>
#include <vector>

namespace rvb
{

/** What kind of device a registry entry is. An accelerator (ggml's BLAS device, for one) only helps
    the CPU: it is never a candidate for a network on its own. */
enum class DeviceType
{
    Cpu,
    Gpu,
    IntegratedGpu,
    Accelerator
};

/** One device of the tensor library's registry, as the choice rules see it. */
struct RegistryDevice
{
    std::string name;         // "CPU", "BLAS", or one beginning "CUDA", "Vulkan", "MTL", "Metal"
    std::string description;  // the adapter's name; empty when the device has none
    DeviceType type = DeviceType::Cpu;
    const void* id = nullptr; // identifies the device within its registry (ggml's device handle)
};

/** The shape of one attention layer, for asking a backend whether it runs flash attention. */
struct AttentionShape
{
    int headDim = 64;
    int positions = 1151;
    int heads = 8;
};

/** The view of the device registry that device choice, probing and network builds use. The real one
    is ggmlRegistry(); tests present fake devices through their own implementation. */
class DeviceRegistry
{
public:
    virtual ~DeviceRegistry() = default;

    /** Every device, in the registry's fixed order. */
    virtual std::vector<RegistryDevice> devices() const = 0;

    /** A new backend on `device`; null when it can't be started. May also throw. */
    virtual ggml_backend_ptr start (const RegistryDevice& device) const = 0;

    /** timeTestProduct on `device`: the fastest timed run in seconds, 1e30 when it can't run. */
    virtual double timeTestProduct (const RegistryDevice& device, bool half, double budgetSeconds) const = 0;

    /** Whether `backend`, started on `device`, runs flash attention of `shape` with 32-bit queries
        and keys and values of type `kv`. */
    virtual bool supportsFlashAttention (const RegistryDevice& device, ggml_backend_t backend,
                                         AttentionShape shape, ggml_type kv) const = 0;
};

/** The tensor library's own registry. Lives as long as the process. */
const DeviceRegistry& ggmlRegistry();

/** Asks `backend` whether it runs flash attention of `shape` with 32-bit queries, keys and values of
    type `kv`, scale 0.125, no mask and 32-bit accumulation. Builds a throw-away graph for the
    question alone. */
bool backendSupportsFlashAttention (ggml_backend_t backend, AttentionShape shape, ggml_type kv);

/** Whether `name` begins with `prefix`; case matters. */
bool nameStartsWith (std::string_view name, std::string_view prefix);

/** Whether a device or backend name is Metal's ("MTL…" or "Metal…"). */
bool isMetalName (std::string_view name);

/** Gives `backend` `threads` threads when its registry offers "ggml_backend_set_n_threads";
    otherwise leaves it as it is. */
void useThreads (ggml_backend_t backend, int threads);

/** useThreads with one thread per hardware thread (1 when the system reports none). */
void useAllThreads (ggml_backend_t backend);

} // namespace rvb
