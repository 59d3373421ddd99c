/*
 * Adapts ggml's global device list to the DeviceRegistry interface and holds the small ggml
 * helpers shared by device choice, probing and network builds. Each listed device carries its ggml
 * handle as an opaque id, which start and timeTestProduct turn back into a handle. The flash
 * attention question goes to an already started backend instead, so start has to succeed first.
 */
#include "rvb/device/DeviceRegistry.h"

#include "rvb/device/TestProduct.h"

#include <thread>

namespace rvb
{
namespace
{
    DeviceType typeOf (ggml_backend_dev_t device)
    {
        switch (ggml_backend_dev_type (device))
        {
            case GGML_BACKEND_DEVICE_TYPE_CPU:  return DeviceType::Cpu;
            case GGML_BACKEND_DEVICE_TYPE_GPU:  return DeviceType::Gpu;
            case GGML_BACKEND_DEVICE_TYPE_IGPU: return DeviceType::IntegratedGpu;
            default:                            return DeviceType::Accelerator;
        }
    }

    // Valid only for devices listed by GgmlRegistry; the id of a device from another registry is
    // not a ggml handle. The const_cast undoes the const added when the handle was stored.
    ggml_backend_dev_t handleOf (const RegistryDevice& device)
    {
        return static_cast<ggml_backend_dev_t> (const_cast<void*> (device.id));
    }

    class GgmlRegistry final : public DeviceRegistry
    {
    public:
        std::vector<RegistryDevice> devices() const override
        {
            std::vector<RegistryDevice> list;
            const auto count = ggml_backend_dev_count();
            for (size_t i = 0; i < count; ++i)
            {
                auto* device = ggml_backend_dev_get (i);
                // May be null, and building a std::string from null is undefined, hence the
                // fallback to an empty string below.
                const char* description = ggml_backend_dev_description (device);
                list.push_back ({ ggml_backend_dev_name (device), description != nullptr ? description : "",
                                  typeOf (device), device });
            }
            return list;
        }

        ggml_backend_ptr start (const RegistryDevice& device) const override
        {
            return ggml_backend_ptr (ggml_backend_dev_init (handleOf (device), nullptr));
        }

        double timeTestProduct (const RegistryDevice& device, bool half, double budgetSeconds) const override
        {
            return rvb::timeTestProduct (handleOf (device), half, budgetSeconds);
        }

        bool supportsFlashAttention (const RegistryDevice&, ggml_backend_t backend, AttentionShape shape,
                                     ggml_type kv) const override
        {
            return backendSupportsFlashAttention (backend, shape, kv);
        }
    };
} // namespace

const DeviceRegistry& ggmlRegistry()
{
    static const GgmlRegistry registry;
    return registry;
}

bool backendSupportsFlashAttention (ggml_backend_t backend, AttentionShape shape, ggml_type kv)
{
    // Room for 16 tensor headers, of which four are used: q, k, v and the result. The final true
    // is no_alloc, so the tensors get no data memory and the question stays cheap even for large
    // shapes.
    const ggml_init_params params { 16 * ggml_tensor_overhead(), nullptr, true };
    const ggml_context_ptr context (ggml_init (params));
    if (context == nullptr)
        return false;
    auto* ctx = context.get();
    auto* q = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, shape.headDim, shape.positions, shape.heads, 1);
    auto* k = ggml_new_tensor_4d (ctx, kv, shape.headDim, shape.positions, shape.heads, 1);
    auto* v = ggml_new_tensor_4d (ctx, kv, shape.headDim, shape.positions, shape.heads, 1);
    // The scale 0.125 is 1 / sqrt(64), matching the default headDim of 64; it does not follow
    // shape.headDim. The null argument is the mask.
    auto* attention = ggml_flash_attn_ext (ctx, q, k, v, nullptr, 0.125f, 0.0f, 0.0f);
    ggml_flash_attn_ext_set_prec (attention, GGML_PREC_F32);
    return ggml_backend_supports_op (backend, attention);
}

bool nameStartsWith (std::string_view name, std::string_view prefix)
{
    // substr clamps to the name's length, so a short name is no error: "MT" against "MTL" compares
    // unequal.
    return name.substr (0, prefix.size()) == prefix;
}

bool isMetalName (std::string_view name)
{
    return nameStartsWith (name, "MTL") || nameStartsWith (name, "Metal");
}

void useThreads (ggml_backend_t backend, int threads)
{
    auto* device = ggml_backend_get_device (backend);
    auto* registry = device != nullptr ? ggml_backend_dev_backend_reg (device) : nullptr;
    if (registry == nullptr)
        return;
    // The setter is looked up by name because ggml's generic backend interface has no thread
    // count; backends without one yield null.
    auto setThreads = reinterpret_cast<ggml_backend_set_n_threads_t> (
        ggml_backend_reg_get_proc_address (registry, "ggml_backend_set_n_threads"));
    if (setThreads == nullptr)
        return;
    setThreads (backend, threads);
}

void useAllThreads (ggml_backend_t backend)
{
    // The standard lets this return 0 when the count is unknown, and a backend needs at least one
    // thread.
    const auto threads = std::thread::hardware_concurrency();
    useThreads (backend, threads == 0 ? 1 : static_cast<int> (threads));
}

} // namespace rvb
