// Times the band-split network's graph per window on this machine's CPU with every core, for the
// separator and the de-reverb network at full size (seeded weights from the model maker), and shows
// where the time goes: per operation, per backend, and the share in matrix products.
//
//   bench_net [--without-blas] [--only separator|dereverb] [timed windows, default 3]
//             [folder for the model files, default a temporary one]
//
// --without-blas builds the networks as on a machine without ggml's BLAS device, so that the CPU
// back end does the matrix products too: a comparison, not a way the engine runs.

#include "bench/support/CpuModel.h"
#include "rvb/device/DeviceRegistry.h"
#include "rvb/model/ModelFile.h"
#include "rvb/net/BsrImpl.h"
#include "tools/modelmaker/ModelMaker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** The tensor library's registry without its BLAS device. */
class RegistryWithoutBlas final : public rvb::DeviceRegistry
{
public:
    std::vector<rvb::RegistryDevice> devices() const override
    {
        auto list = rvb::ggmlRegistry().devices();
        std::erase_if (list, [] (const rvb::RegistryDevice& d) { return rvb::nameStartsWith (d.name, "BLAS"); });
        return list;
    }
    ggml_backend_ptr start (const rvb::RegistryDevice& device) const override
    {
        return rvb::ggmlRegistry().start (device);
    }
    double timeTestProduct (const rvb::RegistryDevice& device, bool half, double budget) const override
    {
        return rvb::ggmlRegistry().timeTestProduct (device, half, budget);
    }
    bool supportsFlashAttention (const rvb::RegistryDevice& device, ggml_backend_t backend, rvb::AttentionShape shape,
                                 ggml_type kv) const override
    {
        return rvb::ggmlRegistry().supportsFlashAttention (device, backend, shape, kv);
    }
};

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

struct Work
{
    double matrixMacs = 0.0;     // multiply-adds of the weight and attention-free matrix products
    double attentionMacs = 0.0;  // q.k and weights.v of the attention layers
};

// Counted from the graph itself, so that the figure follows whatever the graph does.
Work countWork (ggml_cgraph* graph)
{
    Work work;
    for (int i = 0; i < ggml_graph_n_nodes (graph); ++i)
    {
        const auto* node = ggml_graph_node (graph, i);
        if (node->op == GGML_OP_MUL_MAT)
            work.matrixMacs += static_cast<double> (node->src[0]->ne[0]) * static_cast<double> (ggml_nelements (node));
        else if (node->op == GGML_OP_FLASH_ATTN_EXT)
        {
            const auto* q = node->src[0];
            const auto* k = node->src[1];
            work.attentionMacs += 2.0 * static_cast<double> (q->ne[0]) * q->ne[1] * k->ne[1] * q->ne[2] * q->ne[3];
        }
    }
    return work;
}

void fillInputs (rvb::Bsr::Impl& impl)
{
    std::mt19937 random (11);
    std::normal_distribution<float> normal;
    for (size_t g = 0; g < impl.bandGroups.size(); ++g)
    {
        const auto& group = impl.bandGroups[g];
        auto& host = impl.hostInputs[g];
        const auto count = static_cast<size_t> (ggml_nelements (impl.bandInputs[g]));
        std::vector<float> values (count, 0.0f);
        for (size_t i = 0; i < count; ++i)
            if (static_cast<int> (i % static_cast<size_t> (group.paddedWidth)) < group.width)
                values[i] = normal (random);
        if (impl.half)
        {
            host.f16.resize (count);
            ggml_fp32_to_fp16_row (values.data(), host.f16.data(), static_cast<int64_t> (count));
        }
        else
        {
            host.f32 = std::move (values);
        }
    }
}

double runWindow (rvb::Bsr::Impl& impl, std::vector<float>& scratch)
{
    const auto start = Clock::now();
    impl.uploadInputs();
    if (! impl.startCompute())
        impl.fail ("the GPU stopped");
    impl.waitCompute();
    for (const auto& output : impl.outputs)
        for (const auto* tensor : output)
            impl.readOutput (tensor, scratch);
    return secondsSince (start);
}

// Times every node of one window: the scheduler stops after each node it is asked about.
struct Profile
{
    Clock::time_point last;
    ggml_backend_sched_t scheduler = nullptr;
    std::map<std::string, double> byOperation;
    std::map<std::string, double> byBackend;

    static bool observe (ggml_tensor* node, bool ask, void* user)
    {
        if (ask)
            return true;
        auto& self = *static_cast<Profile*> (user);
        const double seconds = secondsSince (self.last);
        self.byOperation[ggml_op_desc (node)] += seconds;
        auto* backend = ggml_backend_sched_get_tensor_backend (self.scheduler, node);
        self.byBackend[backend != nullptr ? ggml_backend_name (backend) : "?"] += seconds;
        self.last = Clock::now();
        return true;
    }
};

void benchmarkModel (const char* label, const modelmaker::Recipe& recipe, const std::string& folder, int timedWindows,
                     const rvb::DeviceRegistry& registry)
{
    const auto path = folder + "/" + label + ".vxm";
    if (! std::filesystem::exists (path))
    {
        const auto start = Clock::now();
        const auto written = modelmaker::writeModel (recipe, path);
        std::printf ("%s: wrote %s (%.0f MiB) in %.1f s\n", label, path.c_str(),
                     static_cast<double> (written.floats) * 4.0 / (1 << 20), secondsSince (start));
    }

    auto start = Clock::now();
    auto model = rvb::loadModel (path);
    const double loadSeconds = secondsSince (start);
    start = Clock::now();
    rvb::Bsr::Impl impl;
    impl.build (*model, rvb::DeviceKind::Auto, 0, registry);
    const double buildSeconds = secondsSince (start);
    model->releaseWeights();
    std::printf ("\n%s: depth %d, %d bands in %zu groups, %d outputs, chunk %d (%d frames), %s%s%s, %d splits\n", label,
                 impl.depth, impl.bandCount, impl.bandGroups.size(), impl.outputCount, impl.chunk, impl.frames,
                 impl.deviceName().c_str(), impl.device->secondBackend() != nullptr ? " beside BLAS" : "",
                 impl.conditioned ? ", conditioned" : "", impl.splits);
    std::printf ("  load %.2f s, build %.2f s\n", loadSeconds, buildSeconds);

    fillInputs (impl);
    std::vector<float> scratch;
    start = Clock::now();
    runWindow (impl, scratch);
    std::printf ("  first window (allocates and touches the compute buffers): %.2f s\n", secondsSince (start));

    std::vector<double> times;
    for (int i = 0; i < timedWindows; ++i)
        times.push_back (runWindow (impl, scratch));
    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2];

    const auto work = countWork (impl.graph);
    const double macs = work.matrixMacs + work.attentionMacs;
    std::printf ("  seconds per window: median %.2f, best %.2f (%d windows)\n", median, times.front(), timedWindows);
    std::printf ("  multiply-adds per window: %.1f G (%.1f G matrix products, %.1f G attention)\n", macs / 1e9,
                 work.matrixMacs / 1e9, work.attentionMacs / 1e9);
    std::printf ("  achieved: %.1f GFLOP/s (best window %.1f GFLOP/s)\n", 2.0 * macs / median / 1e9,
                 2.0 * macs / times.front() / 1e9);

    Profile profile;
    profile.scheduler = impl.device->scheduler();
    ggml_backend_sched_set_eval_callback (profile.scheduler, Profile::observe, &profile);
    profile.last = Clock::now();
    start = Clock::now();
    runWindow (impl, scratch);
    const double profiled = secondsSince (start);
    ggml_backend_sched_set_eval_callback (profile.scheduler, nullptr, nullptr);

    double total = 0.0;
    for (const auto& [op, seconds] : profile.byOperation)
        total += seconds;
    std::vector<std::pair<double, std::string>> ranked;
    for (const auto& [op, seconds] : profile.byOperation)
        ranked.emplace_back (seconds, op);
    std::sort (ranked.rbegin(), ranked.rend());
    std::printf ("  profiled window %.2f s (node by node), by operation:\n", profiled);
    for (const auto& [seconds, op] : ranked)
        if (seconds / total >= 0.005)
            std::printf ("    %-16s %7.2f s %5.1f %%\n", op.c_str(), seconds, 100.0 * seconds / total);
    std::printf ("  by backend:");
    for (const auto& [backend, seconds] : profile.byBackend)
        std::printf (" %s %.1f %%", backend.c_str(), 100.0 * seconds / total);
    const double products = profile.byOperation["MUL_MAT"];
    std::printf ("\n  matrix products: %.1f %% of the time at %.1f GFLOP/s; attention %.1f %% at %.1f GFLOP/s\n",
                 100.0 * products / total, 2.0 * work.matrixMacs / products / 1e9,
                 100.0 * profile.byOperation["FLASH_ATTN_EXT"] / total,
                 2.0 * work.attentionMacs / profile.byOperation["FLASH_ATTN_EXT"] / 1e9);
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        std::vector<std::string> arguments (argv + 1, argv + argc);
        bool withoutBlas = false;
        std::string only;
        while (! arguments.empty() && arguments.front().rfind ("--", 0) == 0)
        {
            if (arguments.front() == "--without-blas")
                withoutBlas = true;
            else if (arguments.front() == "--only" && arguments.size() > 1)
                only = arguments[1], arguments.erase (arguments.begin());
            else
                throw std::invalid_argument ("unknown option " + arguments.front());
            arguments.erase (arguments.begin());
        }
        const int timedWindows = arguments.size() > 0 ? std::max (1, std::atoi (arguments[0].c_str())) : 3;
        const std::string folder = arguments.size() > 1 ? arguments[1]
                                                        : (std::filesystem::temp_directory_path() / "sonavel-bench-net").string();
        const RegistryWithoutBlas registryWithoutBlas;
        const auto& registry = withoutBlas ? static_cast<const rvb::DeviceRegistry&> (registryWithoutBlas) : rvb::ggmlRegistry();
        std::filesystem::create_directories (folder);
        std::setvbuf (stdout, nullptr, _IOLBF, 0);
        std::printf ("CPU: %s, %u hardware threads\n", benchsupport::cpuModel().c_str(),
                     std::thread::hardware_concurrency());
        if (only.empty() || only == "separator")
            benchmarkModel ("separator", modelmaker::separatorRecipe(), folder, timedWindows, registry);
        if (only.empty() || only == "dereverb")
            benchmarkModel ("dereverb", modelmaker::dereverbRecipe(), folder, timedWindows, registry);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "bench_net: %s\n", failure.what());
        return 1;
    }
}
