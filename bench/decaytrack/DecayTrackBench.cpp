// decayTrack on a 3-minute stereo part at 44100 Hz, as a real-time factor (seconds of audio per
// second), beside the transforms alone that it runs: one plan of 262144 points, four forward
// transforms per frame in each of its two passes, and one inverse transform per sliding estimate,
// for the whole track and for a section. Their ratio shows the share of the time that is not FFT
// work (reading, block levels, summing spectra and the decay curves).
#include "bench/support/RatioReporter.h"
#include "rvb/signal/DecayTrack.h"
#include "rvb/signal/DecayTrackSteps.h"
#include "rvb/signal/RealFft.h"

#include <complex>
#include <random>

namespace
{
constexpr double rate = 44100;
constexpr int64_t frames = 180 * 44100;

struct Part
{
    Part()
    {
        std::mt19937 random (3);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        for (auto* channel : { &dryLeft, &dryRight, &roomLeft, &roomRight })
            channel->resize (frames);
        // Dry: noise whose level changes every half second; room: a smeared, quieter copy.
        float smearL = 0, smearR = 0, level = 1;
        for (int64_t i = 0; i < frames; ++i)
        {
            if (i % 22050 == 0)
                level = 0.2f + static_cast<float> (random() % 100) / 100.0f;
            const auto at = static_cast<size_t> (i);
            dryLeft[at] = level * noise (random);
            dryRight[at] = level * noise (random);
            smearL = 0.9995f * smearL + 0.01f * dryLeft[at];
            smearR = 0.9995f * smearR + 0.01f * dryRight[at];
            roomLeft[at] = smearL;
            roomRight[at] = smearR;
        }
    }

    static rvb::SignalReader reader (const std::vector<float>& left, const std::vector<float>& right)
    {
        return [&left, &right] (int64_t start, int32_t count, float* l, float* r) {
            for (int32_t i = 0; i < count; ++i)
            {
                const int64_t at = start + i;
                const bool inside = at >= 0 && at < frames;
                l[i] = inside ? left[static_cast<size_t> (at)] : 0.0f;
                r[i] = inside ? right[static_cast<size_t> (at)] : 0.0f;
            }
        };
    }

    std::vector<float> dryLeft, dryRight, roomLeft, roomRight;
};

const Part& part()
{
    static const Part p;
    return p;
}

void countAudio (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["audio_s_per_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
}

void DecayTrack (benchmark::State& state)
{
    const auto& p = part();
    const auto dry = Part::reader (p.dryLeft, p.dryRight);
    const auto room = Part::reader (p.roomLeft, p.roomRight);
    size_t values = 0;
    for (auto _ : state)
    {
        const auto track = rvb::decayTrack (dry, room, frames, rate, nullptr, {});
        values = track.t60.size();
        benchmark::DoNotOptimize (track.t60.data());
    }
    state.counters["values"] = static_cast<double> (values);
    countAudio (state);
}

void TransformsAlone (benchmark::State& state)
{
    const auto layout = rvb::frameLayout (frames, rate);
    const auto frameCount = static_cast<int> (layout.starts.size());
    std::vector<float> frame (static_cast<size_t> (layout.fftSize));
    std::mt19937 random (4);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (auto& v : frame)
        v = noise (random);
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (layout.fftSize / 2 + 1));
    for (auto _ : state)
    {
        rvb::RealFft fft;
        fft.reset (layout.fftSize);
        for (int i = 0; i < 2 * 4 * frameCount; ++i)
            fft.forward (frame.data(), spectrum.data());
        for (int i = 0; i < frameCount + 2; ++i)
            fft.inverse (spectrum.data(), frame.data(), 1.0f / static_cast<float> (layout.fftSize));
        benchmark::DoNotOptimize (spectrum.data());
    }
    state.counters["frames"] = frameCount;
    countAudio (state);
}
} // namespace

BENCHMARK (DecayTrack)->Unit (benchmark::kSecond)->Iterations (1)->Repetitions (3);
BENCHMARK (TransformsAlone)->Unit (benchmark::kSecond)->Iterations (1)->Repetitions (3);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "DecayTrack", "TransformsAlone" } });
}
