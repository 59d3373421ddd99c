#pragma once

#include <string>

namespace benchsupport
{

/** The machine's multiply-add peak as the build's kernels see it, measured now: each thread runs
    independent chains of fused multiply-adds on vectors of the build's width (8 lanes for AVX2, 16 for
    AVX-512), enough chains to hide the instruction's latency. The figure is read beside a kernel's rate
    measured in the same run, so that a busy machine lowers both. */
struct FmaPeak
{
    double oneThreadGflops = 0.0;   // one thread alone
    /** One thread alone per second of its own CPU time: on a busy machine the wall-clock figure also
        counts the time the thread waited for a core, so rates taken per CPU second (one thread's
        kernels, a process's core share) read against this one. Equal to the above on a quiet machine. */
    double oneThreadGflopsPerCpuSecond = 0.0;
    double allThreadsGflops = 0.0;  // `threads` threads at once
    int threads = 0;
    int lanes = 0;                  // floats per vector of the build
};

/** Runs the measurement for about `seconds` per case (one thread, then `threads` threads). */
FmaPeak measureFmaPeak (int threads, double seconds = 0.4);

/** "FMA peak (8-lane vectors): 1 thread 45.0 GFLOP/s (45.1 per CPU second), 8 threads 260.0 GFLOP/s". */
std::string describe (const FmaPeak& peak);

} // namespace benchsupport
