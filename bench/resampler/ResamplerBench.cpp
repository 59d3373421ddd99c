// Throughput of the 48000 -> 44100 Hz conversion of a stereo signal, beside libsoxr at its
// very-high-quality setting on the same input, single-threaded. Rates are input samples per second
// (both channels counted).
#include "bench/support/RatioReporter.h"
#include "rvb/signal/Resampler.h"
#include "rvb/signal/Stereo.h"

#include <soxr.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace
{
constexpr int sourceRate = 48000;
constexpr int targetRate = 44100;

const rvb::Stereo& input()
{
    // Built once on the first call and then shared, so both benchmarks convert identical samples;
    // each calls input() before its timed loop, which keeps the generation out of the figures.
    static const rvb::Stereo signal = [] {
        constexpr int frames = 10 * sourceRate;
        std::mt19937 random (1);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        rvb::Stereo s;
        s.left.resize (frames);
        s.right.resize (frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = static_cast<double> (i) / sourceRate;
            s.left[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2 * M_PI * 440 * t) + 0.1 * std::sin (2 * M_PI * 5100 * t)) + noise (random);
            s.right[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2 * M_PI * 660 * t)) + noise (random);
        }
        return s;
    }();
    return signal;
}

void Sonavel (benchmark::State& state)
{
    const auto& in = input();
    // Constructed once outside the loop, so its construction is not timed; soxr_oneshot below sets
    // up and frees its resampler in every iteration.
    const rvb::Resampler converter (sourceRate, targetRate);
    for (auto _ : state)
    {
        auto left = converter.process (in.left);
        auto right = converter.process (in.right);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // Counts both channels of the input, not the output: 2 * 480000 = 960000 samples per
    // iteration.
    state.SetItemsProcessed (state.iterations() * 2 * in.frames());
}

void Soxr (benchmark::State& state)
{
    const auto& in = input();
    // Multiplying before dividing keeps the integer ratio from truncating to 0: 480000 * 44100 /
    // 48000 + 1 = 441001. The product, about 2.1e10, needs a 64-bit size_t. The extra frame covers
    // a rounded-down quotient.
    const size_t outFrames = static_cast<size_t> (in.frames()) * targetRate / sourceRate + 1;
    std::vector<float> left (outFrames), right (outFrames);
    // The _S formats mean split channels, so soxr takes arrays of one pointer per channel, as
    // built below, rather than one interleaved buffer.
    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec (1);
    const float* inputs[] = { in.left.data(), in.right.data() };
    float* outputs[] = { left.data(), right.data() };
    for (auto _ : state)
    {
        size_t done = 0;
        // Returns null on success and a message otherwise.
        if (const auto error = soxr_oneshot (sourceRate, targetRate, 2, inputs, static_cast<size_t> (in.frames()), nullptr,
                                             outputs, outFrames, &done, &io, &quality, &runtime))
            throw std::runtime_error (error);
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * 2 * in.frames());
}
} // namespace

BENCHMARK (Sonavel)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);
BENCHMARK (Soxr)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);

int main (int argc, char** argv)
{
    // These strings must match the names BENCHMARK registers, which are the function names.
    return benchsupport::runWithRatios (argc, argv, { { "Sonavel", "Soxr" } });
}
