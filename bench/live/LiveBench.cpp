// The Live network's dense products on its shapes, each beside OpenBLAS's cblas_sgemm of the same
// shape on one thread: the packed product (AVX2 and AVX-512 panels), the unpacked AVX2 product and
// rtGemm on this process's back end (SONAVEL_RT_ISA chooses it). M is the number of bands a frame
// runs through one layer (--bands=N; 24 by default, the demo Live model's band count); D is 256 and
// the feed-forward width G 1024.
// Then the GELU and the softmax, 8-lane against 16-lane.
#include "bench/support/RatioReporter.h"
#include "live/RtActivations.h"
#include "live/RtGemm.h"
#include "live/RtIsa.h"

#include <cblas.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// main reads the options, registers a benchmark for each shape and each kernel the processor can
// run, and collects name pairs for the ratios; nothing is timed until runWithRatios. Each
// benchmark then builds its own operands from a fixed seed, so the kernels of one shape work on
// equal numbers. The timed bodies read bands when they run, so it must be final before that.
constexpr int D = 256, G = 1024;
int bands = 24;

struct Shape
{
    const char* name;
    int N, K;
};

const Shape shapes[] = {
    { "qkv 3DxD", 3 * D, D },
    { "out DxD", D, D },
    { "up GxD", G, D },
    { "down DxG", D, G },
    { "band in Dx258", D, 258 },
    { "band out 192xD", 192, D },
};

struct Operands
{
    // The 16 spare floats (64 bytes) leave room to move the start of the panels up to a 64-byte
    // boundary.
    Operands (int M, int N, int K)
        : A (static_cast<std::size_t> (M * K)), W (static_cast<std::size_t> (N * K)), bias (static_cast<std::size_t> (N)),
          C (static_cast<std::size_t> (M * N)), panelStore (rtPanels (N, K) + 16)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (auto* v : { &A, &W, &bias })
            for (auto& x : *v)
                x = uniform (random);
        // Rounds up to the next multiple of 64: an address ending in 0x10 moves 48 bytes, or 12
        // floats. Floats are 4-byte aligned, so the move is at most 60 bytes and the panels still
        // fit.
        panels = reinterpret_cast<float*> ((reinterpret_cast<std::uintptr_t> (panelStore.data()) + 63) & ~std::uintptr_t (63));
        rev::rtPackPanels (W.data(), N, K, panels);
    }

    static std::size_t rtPanels (int N, int K) { return rev::rtPanelFloats (N, K); }

    std::vector<float> A, W, bias, C, panelStore;
    // Points into panelStore, so a copied Operands would still refer to the source's buffer.
    float* panels = nullptr;
};

enum class Kernel { packedAvx2, packedAvx512, gemmAvx2, rtGemm, openBlas };

void runProduct (benchmark::State& state, Shape shape, Kernel kernel)
{
    const int M = bands, N = shape.N, K = shape.K;
    Operands o (M, N, K);
    // N / 16 rounded up: 192 gives 12 panels, and an N of 200 would give 13, the last partly
    // filled.
    const int panelCount = (N + 15) / 16;
    for (auto _ : state)
    {
        switch (kernel)
        {
            case Kernel::packedAvx2:
                rev::rtGemmPackedAvx2 (M, 0, panelCount, N, K, o.A.data(), K, o.panels, o.bias.data(), false, o.C.data(), N);
                break;
            case Kernel::packedAvx512:
                rev::rtGemmPackedAvx512 (M, 0, panelCount, N, K, o.A.data(), K, o.panels, o.bias.data(), false, o.C.data(), N);
                break;
            case Kernel::gemmAvx2:
                rev::rtGemmAvx2 (M, 0, N, K, o.A.data(), K, o.W.data(), K, o.bias.data(), o.C.data(), N);
                break;
            case Kernel::rtGemm:
                rev::rtGemm (M, 0, N, K, o.A.data(), K, o.W.data(), o.bias.data(), o.C.data(), N, false);
                break;
            case Kernel::openBlas:
                // W holds N rows of K, hence CblasTrans with K as its row stride. The zero beta
                // overwrites C, so no iteration builds on the last. cblas_sgemm takes no bias, so
                // o.bias goes unused here.
                cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasTrans, M, N, K, 1.0f, o.A.data(), K, o.W.data(), K, 0.0f, o.C.data(), N);
                break;
        }
        benchmark::DoNotOptimize (o.C.data());
    }
    // Items are multiply-adds, so items per second read as half the FLOP rate.
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (M) * N * K);
    // The value is the FLOPs of one iteration; the flag scales it by the iterations and divides by
    // the time. With 24 bands, "out DxD" counts 2 * 24 * 256 * 256 = 3,145,728.
    state.counters["GFLOP/s"] = benchmark::Counter (2.0 * M * N * K, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

void runActivation (benchmark::State& state, bool wide, bool softmax)
{
    std::vector<float> x (static_cast<std::size_t> (bands * G)), source (x.size());
    std::mt19937 random (9);
    std::uniform_real_distribution<float> uniform (-4.0f, 4.0f);
    for (auto& v : source)
        v = uniform (random);
    for (auto _ : state)
    {
        // The activations work in place, so each iteration restores the input; otherwise it would
        // process its own earlier output. The copy is timed for both widths alike.
        std::memcpy (x.data(), source.data(), x.size() * sizeof (float));
        // The softmax sees the same values as rows of 64: 24 bands give 384 rows, 24,576 values,
        // exactly the size of x.
        if (softmax)
            (wide ? rev::rtSoftmaxRowsAvx512 : rev::rtSoftmaxRowsAvx2) (x.data(), bands * 16, G / 16, G / 16);
        else
            (wide ? rev::rtGeluAvx512 : rev::rtGeluAvx2) (x.data(), static_cast<int> (x.size()));
        benchmark::DoNotOptimize (x.data());
    }
    // Items here are array elements, not multiply-adds as in runProduct.
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (x.size()));
}

std::string named (const char* kernel, const Shape& shape)
{
    // Registration and pairs both build names here, so they match exactly.
    return std::string (kernel) + "/" + shape.name;
}
} // namespace

int main (int argc, char** argv)
{
    // The last --bands wins, and the argument stays in argv for runWithRatios.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--bands=", 8) == 0)
            bands = std::atoi (argv[i] + 8);

    // The reference and the kernels all run on one thread.
    openblas_set_num_threads (1);
    std::printf ("back end: %s, AVX-512 kernels: %s, M = %d bands\n", rev::rtIsaName (rev::rtIsa()),
                 rev::processorHasAvx512() ? "yes" : "no", bands);

    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& shape : shapes)
    {
        const auto add = [&] (const char* name, Kernel kernel)
        {
            benchmark::RegisterBenchmark (named (name, shape).c_str(), runProduct, shape, kernel)->MinWarmUpTime (0.2);
            // The reference gets no pair, as its ratio would be to itself.
            if (kernel != Kernel::openBlas)
                pairs.emplace_back (named (name, shape), named ("OpenBlas1", shape));
        };
        add ("OpenBlas1", Kernel::openBlas);
        // Calling a kernel the processor lacks instructions for would end the process, so these
        // are registered conditionally.
        if (rev::processorHasAvx2Fma())
        {
            add ("PackedAvx2", Kernel::packedAvx2);
            add ("GemmAvx2", Kernel::gemmAvx2);
        }
        if (rev::processorHasAvx512())
            add ("PackedAvx512", Kernel::packedAvx512);
        add ("RtGemm", Kernel::rtGemm);
    }

    // Without AVX-512 there is no 16-lane side to compare, so the 8-lane runs are left out too.
    if (rev::processorHasAvx512())
    {
        for (bool softmax : { false, true })
        {
            const std::string what = softmax ? "Softmax" : "Gelu";
            benchmark::RegisterBenchmark ((what + "Avx2").c_str(), runActivation, false, softmax);
            benchmark::RegisterBenchmark ((what + "Avx512").c_str(), runActivation, true, softmax);
            pairs.emplace_back (what + "Avx512", what + "Avx2");
        }
    }

    return benchsupport::runWithRatios (argc, argv, pairs);
}
