#pragma once

#include <immintrin.h>

#include <time.h>

namespace benchsupport
{

inline double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

/** One core's single-precision FMA peak in GFLOP/s (two operations per lane), measured on the calling
    thread: twelve independent chains of 8-lane FMAs, enough to fill two FMA pipes of four cycles'
    latency. The best of a few short runs, so that a moment of load on a shared machine does not count.
    Needs AVX2 and FMA; the benchmarks that print it only run their 8-lane kernels where those exist. */
__attribute__ ((target ("avx2,fma"))) inline double oneCoreFmaPeakGflops()
{
    constexpr int chains = 12;
    constexpr long rounds = 4'000'000;
    double best = 0.0;
    for (int run = 0; run < 5; ++run)
    {
        __m256 acc[chains];
        for (int c = 0; c < chains; ++c)
            acc[c] = _mm256_set1_ps (static_cast<float> (c) * 1e-3f);
        const __m256 a = _mm256_set1_ps (0.999999f), b = _mm256_set1_ps (1e-7f);
        const double start = threadSeconds();
        for (long r = 0; r < rounds; ++r)
        {
            for (int c = 0; c < chains; ++c)
                acc[c] = _mm256_fmadd_ps (acc[c], a, b);
            // Keeps the chains in registers and the loop from being folded away.
            __asm__ volatile ("" : "+x"(acc[0]), "+x"(acc[1]), "+x"(acc[2]), "+x"(acc[3]), "+x"(acc[4]), "+x"(acc[5]),
                                   "+x"(acc[6]), "+x"(acc[7]), "+x"(acc[8]), "+x"(acc[9]), "+x"(acc[10]), "+x"(acc[11]));
        }
        const double seconds = threadSeconds() - start;
        const double flops = 2.0 * 8.0 * chains * static_cast<double> (rounds);
        if (seconds > 0.0 && flops / seconds * 1e-9 > best)
            best = flops / seconds * 1e-9;
    }
    return best;
}

} // namespace benchsupport
