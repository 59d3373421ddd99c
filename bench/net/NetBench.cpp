// Times the band-split network's graph per window on this machine's CPU, for the separator and the
// de-reverb network at full size (seeded weights from the model maker), and puts the network's
// arithmetic rate beside two peers measured in the same run on the network's own product shapes:
// ggml's matrix product alone (the kernels the network uses) and OpenBLAS cblas_sgemm, and beside the
// machine's multiply-add peak at the build's vector width (all threads and one). Each product shape is
// listed with the kernel the network ran for it ("own" packed product or ggml's) and the rates of both.
//
//   bench_net [--only separator|dereverb] [--threads N] [--profile] [--no-products] [--beside-hog]
//             [--without-blas] [--library-attention] [--library-products] [timed windows, default 3]
//             [folder for the model files, default a temporary one]
//
// --profile      times one more window node by node (each node its own graph, so ggml fuses nothing
//                and one-node graphs of element-wise operations may run on one thread: a rough guide)
// --no-products  skips the product comparison
// --beside-hog   runs everything beside a process that keeps every hardware thread busy, to show the
//                network under a fully loaded machine
// --without-blas builds the networks as on a machine without ggml's BLAS device, when this build has one
// --library-attention  keeps ggml's own attention and separate gates, where the network would use its own
// --library-products   keeps ggml's own matrix products, where the network would use its own
//
// Like sonavel_engine, the program first restarts itself with passive thread waits unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT is set; set OMP_WAIT_POLICY=active to measure spinning waits.

#include "bench/support/CpuModel.h"
#include "bench/support/FmaPeak.h"
#include "rvb/device/DeviceRegistry.h"
#include "rvb/device/ThreadWaits.h"
#include "rvb/model/ModelFile.h"
#include "rvb/net/BsrImpl.h"
#include "rvb/net/PackedProduct.h"
#include "tools/modelmaker/ModelMaker.h"

#include "ggml-alloc.h"
#include "ggml-cpu.h"

#include <cblas.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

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

struct Options
{
    std::string only;
    int threads = 0; // 0: every hardware thread
    bool profile = false;
    bool products = true;
    bool besideHog = false;
    bool withoutBlas = false;
    bool libraryAttention = false;
    bool libraryProducts = false;
    int timedWindows = 3;
    std::string folder;
};

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/** One shape of matrix product in the graph: m outputs, n columns, k inputs, batch slices. */
struct ProductShape
{
    int64_t m, n, k, batch;
    auto key() const { return std::tie (m, n, k, batch); }
    bool operator< (const ProductShape& other) const { return key() < other.key(); }
    double multiplyAdds() const { return static_cast<double> (m) * n * k * batch; }
};

/** How often a window computes one product shape, and which kernel the network chose for it. */
struct ProductUse
{
    int count = 0;
    bool own = false;  // the network's packed product, else ggml's
};

struct Work
{
    double matrixMacs = 0.0;     // multiply-adds of the matrix products
    double attentionMacs = 0.0;  // q.k and weights.v of the attention layers
    std::map<ProductShape, ProductUse> products;
};

/** A matrix product, the library's or the network's own. */
bool isOwnProduct (const ggml_tensor* node)
{
    return node->op == GGML_OP_CUSTOM && std::string (ggml_get_name (node)).ends_with ("product");
}

bool isProduct (const ggml_tensor* node)
{
    return node->op == GGML_OP_MUL_MAT || isOwnProduct (node);
}

// Counted from the graph itself, so that the figure follows whatever the graph does.
Work countWork (ggml_cgraph* graph)
{
    Work work;
    for (int i = 0; i < ggml_graph_n_nodes (graph); ++i)
    {
        const auto* node = ggml_graph_node (graph, i);
        if (isProduct (node))
        {
            // Weights shared by every batch slice (tokens read through a permuted view, say) make one product
            // over all the columns: the peers get it so, as they would be given it.
            const auto* weights = node->src[0];
            const int64_t batch = node->ne[2] * node->ne[3];
            const bool shared = weights->ne[2] * weights->ne[3] == 1;
            const ProductShape shape { node->ne[0], shared ? node->ne[1] * batch : node->ne[1], weights->ne[0],
                                       shared ? 1 : batch };
            work.matrixMacs += shape.multiplyAdds();
            auto& use = work.products[shape];
            ++use.count;
            use.own = isOwnProduct (node);
        }
        else if (node->op == GGML_OP_FLASH_ATTN_EXT)
        {
            const auto* q = node->src[0];
            const auto* k = node->src[1];
            work.attentionMacs += 2.0 * static_cast<double> (q->ne[0]) * q->ne[1] * k->ne[1] * q->ne[2] * q->ne[3];
        }
        else if (node->op == GGML_OP_CUSTOM && std::string (ggml_get_name (node)).ends_with ("attention"))
        {
            // the network's own: q [headDim, heads, sequence, batch], the sequence's own positions as keys
            const auto* q = node->src[0];
            work.attentionMacs += 2.0 * static_cast<double> (q->ne[0]) * q->ne[2] * q->ne[2] * q->ne[1] * q->ne[3];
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

/** A node's block ("time", "freq", or "outer" for the band split and mask estimators), its operation
    and, for products, the shape (m x k); custom operations go by their names. */
std::string kindOf (const ggml_tensor* node)
{
    const std::string name = ggml_get_name (node);
    const auto colon = name.find (':');
    std::string kind = colon == std::string::npos ? "outer" : name.substr (0, colon);
    if (node->op == GGML_OP_CUSTOM)
    {
        const auto custom = colon == std::string::npos ? name : name.substr (colon + 1);
        kind += " " + (custom.rfind ("out.", 0) == 0 ? "gatedValues" : custom);
    }
    else
        kind += std::string (" ") + ggml_op_desc (node);
    if (isProduct (node))
        kind += " " + std::to_string (node->ne[0]) + " x " + std::to_string (node->src[0]->ne[0]);
    return kind;
}

// Times every node of one window: the scheduler stops after each node it is asked about.
struct Profile
{
    Clock::time_point last;
    ggml_backend_sched_t scheduler = nullptr;
    std::map<std::string, double> byOperation;
    std::map<std::string, double> byBackend;
    std::map<std::string, std::pair<double, int>> byKind;  // seconds and count of each kind of node

    static bool observe (ggml_tensor* node, bool ask, void* user)
    {
        if (ask)
            return true;
        auto& self = *static_cast<Profile*> (user);
        const double seconds = secondsSince (self.last);
        self.byOperation[ggml_op_desc (node)] += seconds;
        auto& kind = self.byKind[kindOf (node)];
        kind.first += seconds;
        ++kind.second;
        auto* backend = ggml_backend_sched_get_tensor_backend (self.scheduler, node);
        self.byBackend[backend != nullptr ? ggml_backend_name (backend) : "?"] += seconds;
        self.last = Clock::now();
        return true;
    }
};

void printProfile (rvb::Bsr::Impl& impl, const Work& work, std::vector<float>& scratch)
{
    Profile profile;
    profile.scheduler = impl.device->scheduler();
    ggml_backend_sched_set_eval_callback (profile.scheduler, Profile::observe, &profile);
    profile.last = Clock::now();
    const double profiled = runWindow (impl, scratch);
    ggml_backend_sched_set_eval_callback (profile.scheduler, nullptr, nullptr);

    double total = 0.0;
    std::vector<std::pair<double, std::string>> ranked;
    for (const auto& [op, seconds] : profile.byOperation)
    {
        total += seconds;
        ranked.emplace_back (seconds, op);
    }
    std::sort (ranked.rbegin(), ranked.rend());
    std::printf ("  profiled window %.2f s (node by node), by operation:\n", profiled);
    for (const auto& [seconds, op] : ranked)
        if (seconds / total >= 0.005)
            std::printf ("    %-16s %7.2f s %5.1f %%\n", op.c_str(), seconds, 100.0 * seconds / total);
    std::vector<std::tuple<double, std::string, int>> kinds;
    for (const auto& [kind, timing] : profile.byKind)
        kinds.emplace_back (timing.first, kind, timing.second);
    std::sort (kinds.rbegin(), kinds.rend());
    std::printf ("  top kinds of node (block, operation, product m x k):\n");
    for (size_t i = 0; i < std::min<size_t> (kinds.size(), 14); ++i)
    {
        const auto& [seconds, kind, count] = kinds[i];
        std::printf ("    %-36s %4d nodes %7.2f s %5.1f %%\n", kind.c_str(), count, seconds, 100.0 * seconds / total);
    }
    std::printf ("  by backend:");
    for (const auto& [backend, seconds] : profile.byBackend)
        std::printf (" %s %.1f %%", backend.c_str(), 100.0 * seconds / total);
    double products = profile.byOperation["MUL_MAT"];
    for (const auto& [kind, timing] : profile.byKind)
        if (kind.find (" product ") != std::string::npos)
            products += timing.first;
    double attention = profile.byOperation["FLASH_ATTN_EXT"];
    for (const char* kind : { "time attention", "freq attention" })
        attention += profile.byKind[kind].first;
    std::printf ("\n  matrix products: %.1f %% of the time at %.1f GFLOP/s; attention %.1f %% at %.1f GFLOP/s\n",
                 100.0 * products / total, 2.0 * work.matrixMacs / products / 1e9, 100.0 * attention / total,
                 2.0 * work.attentionMacs / attention / 1e9);
}

std::vector<float> randomValues (int64_t count, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> values (static_cast<size_t> (count));
    for (auto& v : values)
        v = value (random);
    return values;
}

/** Seconds of one product of `shape` on ggml's CPU back end alone (best of two after a warm-up): ggml's
    own kernel, or with `own` the network's packed product. */
double productSeconds (const ProductShape& s, int threads, bool own)
{
    const ggml_init_params params { 8 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true };
    const ggml_context_ptr context (ggml_init (params));
    auto* ctx = context.get();
    auto* a = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, s.k, s.m, s.batch);
    auto* b = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, s.k, s.n, s.batch);
    auto* product = own ? rvb::packedProduct (ctx, a, b) : ggml_mul_mat (ctx, a, b);
    auto* graph = ggml_new_graph (ctx);
    ggml_build_forward_expand (graph, product);
    const ggml_backend_ptr backend (ggml_backend_cpu_init());
    ggml_backend_cpu_set_n_threads (backend.get(), threads);
    const ggml_backend_buffer_ptr buffer (ggml_backend_alloc_ctx_tensors (ctx, backend.get()));
    for (auto* t : { a, b })
    {
        const auto values = randomValues (ggml_nelements (t), 3);
        ggml_backend_tensor_set (t, values.data(), 0, ggml_nbytes (t));
    }
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = Clock::now();
        ggml_backend_graph_compute (backend.get(), graph);
        if (i > 0)
            best = std::min (best, secondsSince (start));
    }
    return best;
}

/** The same product by OpenBLAS, one cblas_sgemm per batch slice: P = B A^T, row-major. */
double sgemmSeconds (const ProductShape& s)
{
    const auto a = randomValues (s.k * s.m * s.batch, 3);
    const auto b = randomValues (s.k * s.n * s.batch, 4);
    std::vector<float> p (static_cast<size_t> (s.m * s.n * s.batch));
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = Clock::now();
        for (int64_t j = 0; j < s.batch; ++j)
            cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int> (s.n), static_cast<int> (s.m),
                         static_cast<int> (s.k), 1.0f, b.data() + j * s.k * s.n, static_cast<int> (s.k),
                         a.data() + j * s.k * s.m, static_cast<int> (s.k), 0.0f, p.data() + j * s.m * s.n,
                         static_cast<int> (s.m));
        if (i > 0)
            best = std::min (best, secondsSince (start));
    }
    return best;
}

/** Whether the network's packed product can compute `shape` at all (whether it is chosen is the network's
    decision, shown by the kernel column). */
bool packedProductCan (const ProductShape& s)
{
    const ggml_init_params params { 2 * ggml_tensor_overhead(), nullptr, true };
    const ggml_context_ptr context (ggml_init (params));
    auto* a = ggml_new_tensor_3d (context.get(), GGML_TYPE_F32, s.k, s.m, s.batch);
    auto* b = ggml_new_tensor_3d (context.get(), GGML_TYPE_F32, s.k, s.n, s.batch);
    return rvb::packedProductCan (a, b);
}

/** The network's products, shape by shape: the kernel the network ran, the packed product's rate where
    it can run the shape, ggml's alone and OpenBLAS's; returns the seconds per window ggml and OpenBLAS
    would need for all of them. */
std::pair<double, double> compareProducts (const Work& work, int threads)
{
    std::printf ("  products per window, shape by shape (m x n x k, batch):\n");
    std::printf ("    %-28s %5s %6s %10s %10s %10s\n", "", "count", "ran", "own GF/s", "ggml GF/s", "sgemm GF/s");
    double ggmlTotal = 0.0, sgemmTotal = 0.0;
    for (const auto& [shape, use] : work.products)
    {
        const int count = use.count;
        const double own = packedProductCan (shape) ? productSeconds (shape, threads, true) : 0.0;
        const double ggml = productSeconds (shape, threads, false);
        const double sgemm = sgemmSeconds (shape);
        ggmlTotal += count * ggml;
        sgemmTotal += count * sgemm;
        char name[64];
        std::snprintf (name, sizeof (name), "%lld x %lld x %lld, %lld", static_cast<long long> (shape.m),
                       static_cast<long long> (shape.n), static_cast<long long> (shape.k),
                       static_cast<long long> (shape.batch));
        const double flops = 2.0 * shape.multiplyAdds();
        char ownRate[16] = "-";
        if (own > 0.0)
            std::snprintf (ownRate, sizeof (ownRate), "%.1f", flops / own / 1e9);
        std::printf ("    %-28s %5d %6s %10s %10.1f %10.1f\n", name, count, use.own ? "own" : "ggml", ownRate,
                     flops / ggml / 1e9, flops / sgemm / 1e9);
    }
    return { ggmlTotal, sgemmTotal };
}

void benchmarkModel (const char* label, const modelmaker::Recipe& recipe, const Options& options,
                     const rvb::DeviceRegistry& registry)
{
    const auto path = options.folder + "/" + label + ".vxm";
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
    auto impl = std::make_unique<rvb::Bsr::Impl>();
    impl->libraryAttention = options.libraryAttention;
    impl->libraryProducts = options.libraryProducts;
    impl->build (*model, rvb::DeviceKind::Auto, 0, registry);
    const double buildSeconds = secondsSince (start);
    model->releaseWeights();
    const int threads = options.threads > 0 ? options.threads : static_cast<int> (std::thread::hardware_concurrency());
    if (options.threads > 0)
        rvb::useThreads (impl->device->backend(), threads);
    std::printf ("\n%s: depth %d, %d bands in %zu groups, %d outputs, chunk %d (%d frames), %s%s%s%s%s, %d splits, "
                 "%d threads\n",
                 label, impl->depth, impl->bandCount, impl->bandGroups.size(), impl->outputCount, impl->chunk,
                 impl->frames, impl->deviceName().c_str(), impl->device->secondBackend() != nullptr ? " beside BLAS" : "",
                 impl->fused ? ", fused epilogues" : "",
                 impl->ownAttention ? (impl->ownProducts ? ", own attention and products" : ", own attention")
                                    : (impl->ownProducts ? ", own products" : ""),
                 impl->conditioned ? ", conditioned" : "", impl->splits, threads);
    std::printf ("  load %.2f s, build %.2f s; load average %s\n", loadSeconds, buildSeconds, loadAverage().c_str());

    fillInputs (*impl);
    std::vector<float> scratch;
    start = Clock::now();
    runWindow (*impl, scratch);
    std::printf ("  first window (allocates and touches the compute buffers): %.2f s\n", secondsSince (start));

    std::vector<double> times;
    for (int i = 0; i < options.timedWindows; ++i)
        times.push_back (runWindow (*impl, scratch));
    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2];

    const auto work = countWork (impl->graph);
    const double macs = work.matrixMacs + work.attentionMacs;
    std::printf ("  seconds per window: median %.2f, best %.2f (%d windows); load average %s\n", median, times.front(),
                 options.timedWindows, loadAverage().c_str());
    std::printf ("  multiply-adds per window: %.1f G (%.1f G matrix products, %.1f G attention)\n", macs / 1e9,
                 work.matrixMacs / 1e9, work.attentionMacs / 1e9);
    std::printf ("  network: %.1f GFLOP/s (best window %.1f GFLOP/s)\n", 2.0 * macs / median / 1e9,
                 2.0 * macs / times.front() / 1e9);
    if (options.profile)
        printProfile (*impl, work, scratch);
    impl.reset();
    const auto peak = benchsupport::measureFmaPeak (threads);
    const double network = 2.0 * macs / median / 1e9;
    std::printf ("  %s; load average %s\n", benchsupport::describe (peak).c_str(), loadAverage().c_str());
    std::printf ("  network / FMA peak: %.3f of %d threads' (%.3f of one thread's times %d)\n",
                 network / peak.allThreadsGflops, threads, network / (peak.oneThreadGflops * threads), threads);

    if (options.products)
    {
        const auto [ggmlSeconds, sgemmSeconds] = compareProducts (work, threads);
        std::printf ("  the window's products alone: ggml %.2f s (%.1f GFLOP/s), OpenBLAS %.2f s (%.1f GFLOP/s)\n",
                     ggmlSeconds, 2.0 * work.matrixMacs / ggmlSeconds / 1e9, sgemmSeconds,
                     2.0 * work.matrixMacs / sgemmSeconds / 1e9);
        std::printf ("  network / ggml products: %.3f, network / OpenBLAS products: %.3f, network / FMA peak: %.3f "
                     "(GFLOP/s ratios, whole window against its products alone and the peak of %d threads)\n",
                     network / (2.0 * work.matrixMacs / ggmlSeconds / 1e9),
                     network / (2.0 * work.matrixMacs / sgemmSeconds / 1e9), network / peak.allThreadsGflops, threads);
    }
}

/** The hidden mode of --beside-hog: keeps `threads` threads busy until killed. */
[[noreturn]] void hog (int threads)
{
    std::atomic<uint64_t> sink { 0 };
    std::vector<std::thread> spinners;
    for (int t = 0; t < threads; ++t)
        spinners.emplace_back ([&sink] {
            uint64_t x = 1;
            for (;;)
            {
                for (int i = 0; i < 1000000; ++i)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink.fetch_add (x, std::memory_order_relaxed);
            }
        });
    for (auto& spinner : spinners)
        spinner.join();
    std::abort();
}

/** A separate process that keeps every hardware thread busy while it lives. */
struct Hog
{
    Hog()
    {
        const std::string threads = std::to_string (std::thread::hardware_concurrency());
        char* arguments[] = { const_cast<char*> ("bench_net"), const_cast<char*> ("--hog-process"),
                              const_cast<char*> (threads.c_str()), nullptr };
        if (posix_spawn (&pid, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0)
            throw std::runtime_error ("can't start the hog");
        std::printf ("beside a hog of %s spinning threads (process %d)\n", threads.c_str(), static_cast<int> (pid));
    }
    ~Hog()
    {
        kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
    }
    pid_t pid = 0;
};

Options parse (std::vector<std::string> arguments)
{
    Options options;
    while (! arguments.empty() && arguments.front().rfind ("--", 0) == 0)
    {
        const auto option = arguments.front();
        arguments.erase (arguments.begin());
        auto value = [&] {
            if (arguments.empty())
                throw std::invalid_argument (option + " needs a value");
            auto v = arguments.front();
            arguments.erase (arguments.begin());
            return v;
        };
        if (option == "--only")
            options.only = value();
        else if (option == "--threads")
            options.threads = std::max (1, std::atoi (value().c_str()));
        else if (option == "--profile")
            options.profile = true;
        else if (option == "--no-products")
            options.products = false;
        else if (option == "--beside-hog")
            options.besideHog = true;
        else if (option == "--without-blas")
            options.withoutBlas = true;
        else if (option == "--library-attention")
            options.libraryAttention = true;
        else if (option == "--library-products")
            options.libraryProducts = true;
        else
            throw std::invalid_argument ("unknown option " + option);
    }
    if (arguments.size() > 0)
        options.timedWindows = std::max (1, std::atoi (arguments[0].c_str()));
    options.folder = arguments.size() > 1 ? arguments[1]
                                          : (std::filesystem::temp_directory_path() / "sonavel-bench-net").string();
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--hog-process")
        hog (std::max (1, std::atoi (argv[2])));
    rvb::restartWithPassiveThreadWaits (argv);
    try
    {
        const auto options = parse ({ argv + 1, argv + argc });
        const RegistryWithoutBlas registryWithoutBlas;
        const auto& registry = options.withoutBlas ? static_cast<const rvb::DeviceRegistry&> (registryWithoutBlas)
                                                   : rvb::ggmlRegistry();
        std::filesystem::create_directories (options.folder);
        std::setvbuf (stdout, nullptr, _IOLBF, 0);
        const char* coreType = std::getenv ("OPENBLAS_CORETYPE");
        std::printf ("CPU: %s, %u hardware threads; thread waits %s; OpenBLAS %d threads%s%s\n",
                     benchsupport::cpuModel().c_str(), std::thread::hardware_concurrency(),
                     rvb::threadWaitsArePassive() ? "passive" : "spinning first", openblas_get_num_threads(),
                     coreType != nullptr ? ", OPENBLAS_CORETYPE=" : "", coreType != nullptr ? coreType : "");
        std::optional<Hog> hogging;
        if (options.besideHog)
            hogging.emplace();
        if (options.only.empty() || options.only == "separator")
            benchmarkModel ("separator", modelmaker::separatorRecipe(), options, registry);
        if (options.only.empty() || options.only == "dereverb")
            benchmarkModel ("dereverb", modelmaker::dereverbRecipe(), options, registry);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "bench_net: %s\n", failure.what());
        return 1;
    }
}
