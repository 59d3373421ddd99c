// Times the device probe's test product on this machine's CPU (as the probe does, and as the best of
// many runs) and a plain OpenBLAS cblas_sgemm of the same shape, and prints both as GFLOP/s.
//
//   bench_device [seconds per measurement, default 3]

#include "bench/support/CpuModel.h"
#include "rvb/device/FindDevice.h"
#include "rvb/device/TestProduct.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int inner = 256, rows = 1024, columns = 16384;
constexpr double flopsPerProduct = 2.0 * rvb::testProductMultiplyAdds;

double gflops (double seconds)
{
    return flopsPerProduct / seconds / 1e9;
}

// The same product as the test product, P = B A^T with A [1024 x 256] and B [16384 x 256] row-major.
double bestSgemmSeconds (double budgetSeconds)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> a (static_cast<size_t> (rows) * inner), b (static_cast<size_t> (columns) * inner);
    std::vector<float> p (static_cast<size_t> (rows) * columns);
    std::generate (a.begin(), a.end(), [&] { return value (random); });
    std::generate (b.begin(), b.end(), [&] { return value (random); });

    auto run = [&] {
        const auto start = std::chrono::steady_clock::now();
        cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasTrans, columns, rows, inner, 1.0f, b.data(), inner, a.data(),
                     inner, 0.0f, p.data(), rows);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };
    run();
    double best = 1e30, spent = 0.0;
    for (int i = 0; i < 3 || spent < budgetSeconds; ++i)
    {
        const double seconds = run();
        best = std::min (best, seconds);
        spent += seconds;
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const double budget = argc > 1 ? std::atof (argv[1]) : 3.0;
    const auto cpu = rvb::findDevice (rvb::DeviceKind::Cpu);
    if (! cpu)
    {
        std::fprintf (stderr, "bench_device: no CPU device\n");
        return 1;
    }
    auto* device = static_cast<ggml_backend_dev_t> (const_cast<void*> (cpu->id));

    std::printf ("CPU: %s, %u hardware threads, OpenBLAS %d threads\n", benchsupport::cpuModel().c_str(),
                 std::thread::hardware_concurrency(), openblas_get_num_threads());
    std::printf ("test product: 256 x 1024 x 16384 multiply-adds (%.2f GFLOP) + erf GELU\n", flopsPerProduct / 1e9);

    const double probe = rvb::timeTestProduct (device, false, 0.0);
    std::printf ("ggml CPU test product, as probed (3 runs): %8.2f ms  %7.1f GFLOP/s\n", probe * 1e3, gflops (probe));
    const double best = rvb::timeTestProduct (device, false, budget);
    std::printf ("ggml CPU test product, best within %.1f s:  %8.2f ms  %7.1f GFLOP/s\n", budget, best * 1e3,
                 gflops (best));
    const double sgemm = bestSgemmSeconds (budget);
    std::printf ("OpenBLAS cblas_sgemm, same shape, best:     %8.2f ms  %7.1f GFLOP/s\n", sgemm * 1e3, gflops (sgemm));
    std::printf ("ratio test product / sgemm GFLOP/s: %.2f\n", sgemm / best);
    return 0;
}
