/*
 * Measures how fast a device computes one matrix product followed by erf GELU. The backend starts
 * first, a graph is described in a metadata-only context, its tensors go into one buffer on the
 * backend, and the same graph is computed repeatedly with the shortest time kept. A failed step
 * returns one huge time, so a caller looking for the fastest device needs no separate error path.
 */
#include "rvb/device/TestProduct.h"

#include "rvb/device/DeviceRegistry.h"

#include "ggml-cpp.h"

#include <algorithm>
#include <chrono>

namespace rvb
{
namespace
{
    constexpr double cannotRun = 1e30;
    constexpr int extraRuns = 61;

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
} // namespace

double timeTestProduct (ggml_backend_dev_t device, bool half, double budgetSeconds)
{
    // Declared before the context and the buffer, so it is destroyed after them; the buffer must
    // not outlive its backend.
    ggml_backend_ptr backend;
    try
    {
        backend.reset (ggml_backend_dev_init (device, nullptr));
    }
    catch (...)
    {
        return cannotRun;
    }
    if (backend == nullptr)
        return cannotRun;
    if (ggml_backend_dev_type (device) == GGML_BACKEND_DEVICE_TYPE_CPU)
        useAllThreads (backend.get());

    // Room for 16 tensor headers, of which four are used, plus one graph; the final `true` keeps
    // tensor data out of the context.
    const ggml_init_params params { 16 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true };
    const ggml_context_ptr context (ggml_init (params));
    if (context == nullptr)
        return cannotRun;
    auto* ctx = context.get();
    const auto type = half ? GGML_TYPE_F16 : GGML_TYPE_F32;
    auto* a = ggml_new_tensor_2d (ctx, type, 256, 1024);
    auto* b = ggml_new_tensor_2d (ctx, type, 256, 16384);
    auto* product = ggml_mul_mat (ctx, a, b); // ne = [1024, 16384]
    auto* result = ggml_gelu_erf (ctx, product);
    auto* graph = ggml_new_graph (ctx);
    ggml_build_forward_expand (graph, result);

    const ggml_backend_buffer_ptr buffer (ggml_backend_alloc_ctx_tensors (ctx, backend.get()));
    if (buffer == nullptr)
        return cannotRun;
    // Zeroed inputs keep leftover memory contents out of the product.
    ggml_backend_buffer_clear (buffer.get(), 0);
    if (! ggml_backend_supports_op (backend.get(), result) || ! ggml_backend_supports_op (backend.get(), product))
        return cannotRun;

    const auto start = std::chrono::steady_clock::now();
    auto run = [&]() -> double {
        const auto runStart = std::chrono::steady_clock::now();
        if (ggml_backend_graph_compute (backend.get(), graph) != GGML_STATUS_SUCCESS)
            return cannotRun;
        return secondsSince (runStart);
    };

    // This run's time is dropped, but a failure here already ends the test.
    if (run() >= cannotRun)
        return cannotRun;
    // Two timed runs always; then more, each followed by a look at the clock, so a budget of 0 still
    // gives three timed runs and the untimed first run counts against the budget.
    double fastest = cannotRun;
    // The cap is 2 + 61 = 63 runs, however large the budget.
    for (int i = 0; i < 2 + extraRuns; ++i)
    {
        const auto seconds = run();
        if (seconds >= cannotRun)
            return cannotRun;
        fastest = std::min (fastest, seconds);
        if (i >= 2 && secondsSince (start) >= budgetSeconds)
            break;
    }
    return fastest;
}

} // namespace rvb
