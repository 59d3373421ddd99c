#include "bench/support/FmaPeak.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

// Built for the build's instruction set with contracted multiply-adds (see bench/CMakeLists.txt).

namespace benchsupport
{
namespace
{
#if defined(__AVX512F__)
constexpr int lanes = 16;
constexpr int chains = 24;  // of 32 vector registers
#else
constexpr int lanes = 8;
constexpr int chains = 12;  // of 16; two FMA units of 4 cycles' latency need at least 8
#endif
using Vec = float __attribute__ ((vector_size (lanes * sizeof (float))));
using Clock = std::chrono::steady_clock;

constexpr int64_t rounds = 1 << 16;  // multiply-adds per chain per call
std::atomic<float> sink { 0.0f };

/** `rounds` multiply-adds on each chain; returns the multiply-adds done (per lane). */
__attribute__ ((noinline)) int64_t runChains (float seed)
{
    Vec acc[chains];
    for (int c = 0; c < chains; ++c)
        acc[c] = Vec {} + seed * static_cast<float> (c + 1);
    const Vec factor = Vec {} + 0.999999f, step = Vec {} + 1e-6f;
    for (int64_t i = 0; i < rounds; ++i)
    {
        // Without reassociation (no -ffast-math) the compiler must keep every round's multiply-add.
#pragma GCC unroll 24
        for (int c = 0; c < chains; ++c)
            acc[c] = acc[c] * factor + step;
    }
    Vec total {};
    for (int c = 0; c < chains; ++c)
        total += acc[c];
    float keep = 0.0f;
    for (int j = 0; j < lanes; ++j)
        keep += total[j];
    sink.store (keep, std::memory_order_relaxed);
    return rounds * chains;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

struct Rates
{
    double gflops = 0.0;              // all threads' multiply-adds per wall second
    double gflopsPerCpuSecond = 0.0;  // per second of the threads' own CPU time, summed
};

/** GFLOP/s of `threads` threads running chains together for about `seconds`. */
Rates measure (int threads, double seconds)
{
    std::atomic<bool> go { false }, stop { false };
    std::vector<int64_t> done (static_cast<size_t> (threads), 0);
    std::vector<double> cpuSeconds (static_cast<size_t> (threads), 0.0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] {
            while (! go.load (std::memory_order_acquire))
                std::this_thread::yield();
            const double cpuStart = threadCpuSeconds();
            while (! stop.load (std::memory_order_relaxed))
                done[static_cast<size_t> (t)] += runChains (1e-3f * static_cast<float> (t + 1));
            cpuSeconds[static_cast<size_t> (t)] = threadCpuSeconds() - cpuStart;
        });
    const auto start = Clock::now();
    go.store (true, std::memory_order_release);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    stop.store (true);
    for (auto& worker : workers)
        worker.join();
    const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    int64_t total = 0;
    for (const auto count : done)
        total += count;
    double cpu = 0.0;
    for (const auto seconds : cpuSeconds)
        cpu += seconds;
    const double flops = 2.0 * static_cast<double> (total) * lanes;
    return { flops / elapsed / 1e9, cpu > 0.0 ? flops / cpu / 1e9 : 0.0 };
}
} // namespace

FmaPeak measureFmaPeak (int threads, double seconds)
{
    measure (1, 0.05);  // wakes the core to its working clock
    FmaPeak peak;
    peak.threads = std::max (1, threads);
    peak.lanes = lanes;
    const auto one = measure (1, seconds);
    peak.oneThreadGflops = one.gflops;
    peak.oneThreadGflopsPerCpuSecond = one.gflopsPerCpuSecond;
    peak.allThreadsGflops = measure (peak.threads, seconds).gflops;
    return peak;
}

std::string describe (const FmaPeak& peak)
{
    char text[160];
    std::snprintf (text, sizeof (text), "FMA peak (%d-lane vectors): 1 thread %.1f GFLOP/s (%.1f per CPU second), %d threads %.1f GFLOP/s",
                   peak.lanes, peak.oneThreadGflops, peak.oneThreadGflopsPerCpuSecond, peak.threads, peak.allThreadsGflops);
    return text;
}

} // namespace benchsupport
