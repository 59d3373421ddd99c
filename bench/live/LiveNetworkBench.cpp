// The demo-size Live network (the model maker's default Live recipe: 24 bands, D 256, 10 layers,
// N 4096, hop 1024) streaming one call of hopSize stereo samples per hop, on 1, 2 and 4 threads, beside
// the same per-frame products (every shape a frame runs, in the same order) through OpenBLAS's
// cblas_sgemm alone on one thread. Figures: seconds per hop (wall), CPU time per hop summed over all
// threads of the process, multiply-adds per hop and GFLOP/s, the network's time over the peer's, and its
// GFLOP/s per CPU second as a share of one thread's FMA peak per CPU second measured in the same run
// (so that the time a busy machine keeps a thread waiting for a core counts on neither side), at the
// build's vector width: an x86-64-v3 build measures 8 lanes, though the Live kernels choose their own
// width when they run.
// Runs this process's back end (SONAVEL_RT_ISA), then, when that is avx2, itself again on the
// portable back end.
#include "bench/live/FrameProducts.h"
#include "bench/support/CpuModel.h"
#include "bench/support/FmaPeak.h"
#include "live/RtIsa.h"
#include "live/RtModel.h"
#include "rvb/model/ModelFile.h"
#include "tools/modelmaker/ModelMaker.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using benchlive::Product;
using benchlive::frameProducts;
using benchlive::multiplyAdds;
constexpr double sampleRate = 44100.0;
constexpr double goalCpuMs = 5.80;   // a quarter of one core at 44.1 kHz stereo

std::unique_ptr<rev::RtModel> model;
std::vector<Product> products;
double macsPerHop = 0.0;
benchsupport::FmaPeak fmaPeak;   // measured in this run, before the network

void setCounters (benchmark::State& state)
{
    state.counters["MACs/hop"] = benchmark::Counter (macsPerHop, benchmark::Counter::kDefaults, benchmark::Counter::kIs1000);
    state.counters["GFLOP/s"] = benchmark::Counter (2.0 * macsPerHop * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void runNetwork (benchmark::State& state, int threads)
{
    auto& m = *model;
    m.pool.resize (threads);
    m.reset();
    const int hop = m.hopSize;
    std::vector<float> left (static_cast<std::size_t> (hop)), right (left.size());
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = uniform (random);
        right[i] = uniform (random);
    }
    const auto consume = [&m] {
        m.output[0].clear();
        m.output[1].clear();
        m.outputConsumed = 0;
    };
    // Past the first output and with the time caches full, as in steady streaming.
    for (int i = 0; i < m.timeContext + m.lookaheadFrames + 4; ++i)
    {
        m.processFrames (left.data(), right.data(), hop);
        consume();
    }
    for (auto _ : state)
    {
        m.processFrames (left.data(), right.data(), hop);
        consume();
    }
    setCounters (state);
}

void runPeer (benchmark::State& state)
{
    std::size_t a = 0, b = 0, c = 0;
    for (const auto& p : products)
    {
        a = std::max (a, static_cast<std::size_t> (p.M) * static_cast<std::size_t> (p.K));
        b = std::max (b, static_cast<std::size_t> (p.N) * static_cast<std::size_t> (p.K));
        c = std::max (c, static_cast<std::size_t> (p.M) * static_cast<std::size_t> (p.N));
    }
    std::vector<float> A (a, 0.25f), W (b, 0.5f), C (c);
    for (auto _ : state)
    {
        for (const auto& p : products)
            cblas_sgemm (CblasRowMajor, CblasNoTrans, p.transposed ? CblasTrans : CblasNoTrans, p.M, p.N, p.K, 1.0f,
                         A.data(), p.K, W.data(), p.transposed ? p.K : p.N, 0.0f, C.data(), p.N);
        benchmark::DoNotOptimize (C.data());
    }
    setCounters (state);
}

/** The console table, then per thread count: wall and CPU milliseconds per hop, the share of one
    core, the real-time factor and the network's time over the peer's. */
class HopReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                results[run.run_name.function_name] = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime() };   // in ms, the unit of every run
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double hopMs = 1000.0 * model->hopSize / sampleRate;
        const auto peer = results.find ("OpenBlas1/frame products");
        std::printf ("\ncpu: %s; back end %s, AVX-512 kernels %s; bands:", benchsupport::cpuModel().c_str(),
                     rev::rtIsaName (rev::rtIsa()), rev::rtIsa() == rev::RtIsa::avx2 && rev::rtAvx512Kernels() ? "yes" : "no");
        std::map<int, int> layout;
        for (const int width : model->bandWidths)
            ++layout[width];
        for (const auto& [width, count] : layout)
            std::printf (" %dx%d", count, width);
        std::printf (" (B %d, D %d, %d layers, N %d, hop %d = %.2f ms)\n", model->bandCount, model->modelWidth,
                     model->layerCount, model->fftSize, model->hopSize, hopMs);
        std::printf ("multiply-adds per hop: %.0f M\n", macsPerHop / 1e6);
        std::printf ("%s\n", benchsupport::describe (fmaPeak).c_str());
        const double peerMs = peer != results.end() ? peer->second.wallMs : std::nan ("");
        if (peer != results.end())
            std::printf ("peer, cblas_sgemm on one thread: %.2f ms per frame, %.1f GFLOP/s; at that rate the products alone take %.2f ms of CPU per hop against the goal of %.2f ms\n",
                     peerMs, 2.0 * macsPerHop / (peerMs * 1e6), peerMs, goalCpuMs);
        for (const auto& [name, r] : results)
        {
            if (peer != results.end() && name == peer->first)
                continue;
            // Per second of CPU time, so that on one thread it reads against the peak of the core it ran on.
            const double gflops = 2.0 * macsPerHop / (r.cpuMs * 1e6);
            std::printf ("%s: %.2f ms per hop, CPU %.2f ms per hop (%.0f%% of one core), real-time factor %.2f, network / peer %.3f, "
                         "%.1f GFLOP/s per CPU second = %.2f of one core's FMA peak, goal %s\n",
                         name.c_str(), r.wallMs, r.cpuMs, 100.0 * r.cpuMs / hopMs, hopMs / r.wallMs, r.wallMs / peerMs, gflops,
                         gflops / fmaPeak.oneThreadGflopsPerCpuSecond, r.cpuMs <= goalCpuMs ? "met" : "missed");
        }
    }

private:
    struct Result
    {
        double wallMs, cpuMs;
    };
    std::map<std::string, Result> results;
};

int runChild (char** argv, const char* isa)
{
    const pid_t child = fork();
    if (child == 0)
    {
        setenv ("SONAVEL_RT_ISA", isa, 1);
        execv ("/proc/self/exe", argv);
        _exit (127);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 1;
}
} // namespace

int main (int argc, char** argv)
{
    openblas_set_num_threads (1);
    std::fflush (stdout);

    const auto folder = std::filesystem::temp_directory_path() / ("sonavel-live-bench-" + std::to_string (getpid()));
    std::filesystem::create_directories (folder);
    const auto path = (folder / "rt.vxm").string();
    modelmaker::writeLiveModel (modelmaker::LiveRecipe {}, path);
    model = std::make_unique<rev::RtModel>();
    rev::buildRtModel (*model, rvb::loadModel (path));
    std::filesystem::remove_all (folder);
    products = frameProducts (*model);
    macsPerHop = multiplyAdds (products);
    fmaPeak = benchsupport::measureFmaPeak (4);

    benchmark::RegisterBenchmark ("OpenBlas1/frame products", runPeer)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);
    for (const int threads : { 1, 2, 4 })
        benchmark::RegisterBenchmark (("Network/" + std::string (rev::rtIsaName (rev::rtIsa())) + "/threads:" + std::to_string (threads)).c_str(),
                                      runNetwork, threads)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();

    int benchArgc = argc;
    benchmark::Initialize (&benchArgc, argv);
    HopReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    model.reset();

    if (rev::rtIsa() == rev::RtIsa::avx2)
    {
        std::printf ("\n--- the same on the portable back end ---\n");
        std::fflush (stdout);
        return runChild (argv, "portable");
    }
    return 0;
}
