// analyseIr on a 40-second stereo room at 48 kHz (1920000 frames, the longest an import decodes),
// beside the transforms alone that it runs: three forward transforms of 2^20 points (the mix and the
// two channels of the 20 s analysed), thirteen inverse ones (seven octave bands of the mix, three
// bands of each channel), the brightness frame of 300 ms and the early and late third-octave
// stretches. Their ratio shows the share of the time that is not FFT work (energy curves, decay fits,
// the channels' lagged correlation, the echo densities and the envelope).
#include "bench/support/RatioReporter.h"
#include "rooms/IrAnalysis.h"
#include "rooms/IrFeatures.h"
#include "tests/support/SyntheticRoom.h"

#include <complex>

namespace
{
constexpr double rate = 48000;

struct Room
{
    Room()
    {
        const testsupport::SyntheticRoom room { rate, 40, { 3.0, 2.6, 2.2, 1.9, 1.6, 1.4, 1.2 }, 2400, -100, 1 };
        const auto left = testsupport::syntheticRoomChannel (room, 0);
        const auto right = testsupport::syntheticRoomChannel (room, 1);
        buffer.setSize (2, static_cast<int> (left.size()));
        buffer.copyFrom (0, 0, left.data(), static_cast<int> (left.size()));
        buffer.copyFrom (1, 0, right.data(), static_cast<int> (right.size()));

        // The late third-octave stretch runs from 80 ms to the decay's end; its transform is sized by it.
        const auto onset = static_cast<size_t> (room.predelaySamples);
        const size_t analysed = static_cast<size_t> (20 * rate);
        std::vector<double> mix (analysed);
        for (size_t i = 0; i < analysed; ++i)
            mix[i] = (static_cast<double> (left[onset + i]) + right[onset + i]) * 0.5;
        const auto late = std::max<int64_t> (rev::decayEndSample (mix, rate) - static_cast<int64_t> (0.08 * rate), 64);
        lateSize = 1;
        while (lateSize < late)
            lateSize *= 2;
    }

    juce::AudioBuffer<float> buffer;
    int32_t lateSize = 0;
};

const Room& room()
{
    static const Room r;
    return r;
}

void AnalyseIr (benchmark::State& state)
{
    const auto& r = room();
    for (auto _ : state)
    {
        auto entry = rev::analyseIr (r.buffer, rate);
        benchmark::DoNotOptimize (entry.features.data());
    }
    state.SetItemsProcessed (state.iterations() * r.buffer.getNumSamples());
}

/** `count` transforms of `size` points in one direction, planned once as analyseIr plans. */
void transform (int32_t size, int forwards, int inverses)
{
    rvb::RealFftDouble fft;
    fft.reset (size);
    std::vector<double> signal (static_cast<size_t> (size), 0.25);
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (fft.bins));
    for (int i = 0; i < forwards; ++i)
        fft.forward (signal.data(), spectrum.data());
    for (int i = 0; i < inverses; ++i)
        fft.inverse (spectrum.data(), signal.data(), 1.0 / size);
    benchmark::DoNotOptimize (signal.data());
}

void TransformsAlone (benchmark::State& state)
{
    const auto& r = room();
    for (auto _ : state)
    {
        transform (1 << 20, 3, 13);
        transform (14400, 1, 0);        // brightness: 300 ms
        transform (4096, 1, 0);         // early third-octave levels: 80 ms
        transform (r.lateSize, 1, 0);   // late third-octave levels
    }
    // Counted per room, so that the ratio of the two rates is the transforms' share.
    state.SetItemsProcessed (state.iterations() * r.buffer.getNumSamples());
}
} // namespace

BENCHMARK (AnalyseIr)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (TransformsAlone)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "AnalyseIr", "TransformsAlone" } });
}
