// measureRoom on a 150-second part at 44100 Hz (6615000 frames: the long layout with its 40 loudest
// frames), beside the transforms alone that it runs: one plan of 262144 points, 160 forward
// transforms of a frame and one inverse. Their ratio shows the share of the time that is not FFT work
// (the K-weighted powers over the whole buffers, frame selection, accumulation, band levels and the
// decay estimate).
#include "bench/support/RatioReporter.h"
#include "rvb/signal/KWeighting.h"
#include "rvb/signal/RealFft.h"
#include "rvb/signal/RoomMeasure.h"

#include <cmath>
#include <complex>
#include <random>

namespace
{
constexpr double rate = 44100;
constexpr int64_t frames = 6615000;

struct Part
{
    Part()
    {
        std::mt19937 random (3);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        for (auto* s : { &dry, &room })
        {
            s->left.resize (frames);
            s->right.resize (frames);
        }
        // Dry: noise whose level changes every half second; room: a smeared, quieter copy.
        float smearL = 0, smearR = 0, level = 1;
        for (int64_t i = 0; i < frames; ++i)
        {
            if (i % 22050 == 0)
                level = 0.2f + static_cast<float> (random() % 100) / 100.0f;
            const auto at = static_cast<size_t> (i);
            dry.left[at] = level * noise (random);
            dry.right[at] = level * noise (random);
            smearL = 0.9995f * smearL + 0.01f * dry.left[at];
            smearR = 0.9995f * smearR + 0.01f * dry.right[at];
            room.left[at] = smearL;
            room.right[at] = smearR;
        }
    }
    rvb::Stereo dry, room;
};

const Part& part()
{
    static const Part p;
    return p;
}

void MeasureRoom (benchmark::State& state)
{
    const auto& p = part();
    for (auto _ : state)
    {
        auto m = rvb::measureRoom (p.dry, p.room, rate);
        benchmark::DoNotOptimize (m.t60);
    }
    state.SetItemsProcessed (state.iterations() * frames);
}

// The two K-weighted powers over the whole buffers, the largest piece of the rest.
void WeightedPowersAlone (benchmark::State& state)
{
    const auto& p = part();
    for (auto _ : state)
    {
        double sum = rvb::kWeightedPower (p.dry, rate) + rvb::kWeightedPower (p.room, rate);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * frames);
}

void TransformsAlone (benchmark::State& state)
{
    constexpr int32_t size = 262144;
    std::vector<float> frame (size);
    std::mt19937 random (4);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (auto& v : frame)
        v = noise (random);
    std::vector<std::complex<float>> spectrum (size / 2 + 1);
    for (auto _ : state)
    {
        rvb::RealFft fft;
        fft.reset (size);
        for (int i = 0; i < 40 * 4; ++i)
            fft.forward (frame.data(), spectrum.data());
        fft.inverse (spectrum.data(), frame.data(), 1.0f / size);
        benchmark::DoNotOptimize (spectrum.data());
    }
    // Counted per part of 150 s, so that the ratio of the two rates is the FFT share.
    state.SetItemsProcessed (state.iterations() * frames);
}
} // namespace

BENCHMARK (MeasureRoom)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (WeightedPowersAlone)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);
BENCHMARK (TransformsAlone)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.5);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "MeasureRoom", "TransformsAlone" }, { "MeasureRoom", "WeightedPowersAlone" } });
}
