// rev::shapeIr on stereo rooms of 3 s and 40 s at 48 kHz with default settings (resampling and
// spectral steps skipped: copy, measurements), with decay 200 % (short-time analysis, decay change,
// seeded tail continuation, synthesis) and with size 200 % (windowed-sinc resampling to twice the
// length), each beside the bare short-time round trip (analysis and synthesis, no change) of the same
// room. Rates are room samples per second, so each ratio is the shaping's speed relative to the round
// trip.
//
// And the longest response the parameter ranges allow: a 40-s room (ringing 10 s, and ringing 20 s)
// at size 200 % and decay 400 %, run once each before the others, with the shaped length, the peak resident memory the call added (also as a ratio to the
// room's own samples) and its time beside the round trip of the same room.
#include "bench/support/RatioReporter.h"
#include "roomengine/IrShaping.h"
#include "roomengine/ShortTimeSpectra.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace
{
constexpr double rate = 48000;

/** A stereo room of `seconds`: a direct sound, then noise falling 60 dB in a quarter of its length
    (or, `slow`, in half of it). */
const juce::AudioBuffer<float>& room (int seconds, bool slow = false)
{
    static std::map<std::pair<int, bool>, juce::AudioBuffer<float>> rooms;
    auto& r = rooms[{ seconds, slow }];
    if (r.getNumSamples() == 0)
    {
        const int n = static_cast<int> (seconds * rate);
        const double t60 = seconds / (slow ? 2.0 : 4.0);
        r.setSize (2, n);
        std::mt19937 random (static_cast<unsigned> (seconds));
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                r.setSample (c, k, noise (random) * static_cast<float> (std::exp (-6.907755 * k / rate / t60)));
        r.setSample (0, 480, 1.0f);
        r.setSample (1, 480, 0.9f);
    }
    return r;
}

/** A size field of /proc/self/status in bytes (VmRSS: resident now, VmHWM: peak since the last
    reset), or -1. */
int64_t statusBytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return std::stoll (line.substr (std::string (field).size())) * 1024;
    return -1;
}

/** Restarts the peak resident size from the current one (Linux 4.0 and later). */
bool resetPeakResident()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool> (clear.flush());
}

void registerPair (int seconds, const char* settings, rev::IrShape shape, std::vector<std::pair<std::string, std::string>>& pairs)
{
    const std::string suffix = std::to_string (seconds) + "s";
    const std::string shapeName = std::string ("Shape_") + settings + "_" + suffix;
    const std::string tripName = "RoundTrip_" + suffix;
    const int iterations = seconds > 10 ? 2 : 0;

    auto* b = benchmark::RegisterBenchmark (shapeName.c_str(), [seconds, shape] (benchmark::State& state) {
        const auto& r = room (seconds);
        for (auto _ : state)
        {
            auto shaped = rev::shapeIr (r, rate, rate, shape);
            benchmark::DoNotOptimize (shaped.samples.getReadPointer (0));
            state.counters["shaped_s"] = shaped.duration;
        }
        state.SetItemsProcessed (state.iterations() * r.getNumSamples());
    });
    b->Unit (benchmark::kMillisecond);
    if (iterations > 0)
        b->Iterations (iterations);
    pairs.emplace_back (shapeName, tripName);
}

void registerRoundTrip (int seconds)
{
    const std::string name = "RoundTrip_" + std::to_string (seconds) + "s";
    auto* b = benchmark::RegisterBenchmark (name.c_str(), [seconds] (benchmark::State& state) {
        const auto& r = room (seconds);
        for (auto _ : state)
        {
            auto back = rev::ShortTimeSpectra::analyse (r, rev::ShortTimeSpectra::fftSizeFor (rate)).synthesise();
            benchmark::DoNotOptimize (back.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * r.getNumSamples());
    });
    b->Unit (benchmark::kMillisecond);
    if (seconds > 10)
        b->Iterations (2);
}

void registerLongest (bool slow, std::vector<std::pair<std::string, std::string>>& pairs)
{
    const std::string name = slow ? "Shape_longest_40s_ringing20s" : "Shape_longest_40s_ringing10s";
    auto* b = benchmark::RegisterBenchmark (name.c_str(), [slow] (benchmark::State& state) {
        const auto& r = room (40, slow);
        rev::IrShape shape;
        shape.size = 200;
        shape.decay = 400;
        for (auto _ : state)
        {
            const int64_t before = statusBytes ("VmRSS:");
            const bool canMeasure = resetPeakResident();
            auto shaped = rev::shapeIr (r, rate, rate, shape);
            benchmark::DoNotOptimize (shaped.samples.getReadPointer (0));
            const int64_t peak = statusBytes ("VmHWM:");
            state.counters["shaped_s"] = shaped.duration;
            if (canMeasure && before > 0 && peak > 0)
            {
                const double roomBytes = 2.0 * r.getNumSamples() * sizeof (float);
                state.counters["peak_MB"] = static_cast<double> (peak - before) / 1e6;
                state.counters["peak_per_room"] = static_cast<double> (peak - before) / roomBytes;
            }
        }
        state.SetItemsProcessed (state.iterations() * r.getNumSamples());
    });
    b->Unit (benchmark::kMillisecond)->Iterations (1);
    pairs.emplace_back (name, "RoundTrip_40s");
}

} // namespace

int main (int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // The longest responses run first, so that the memory they take is not served from what the
    // others freed.
    room (40);
    room (40, true);
    registerLongest (false, pairs);
    registerLongest (true, pairs);
    rev::IrShape doubledDecay, doubledSize;
    doubledDecay.decay = 200;
    doubledSize.size = 200;
    for (const int seconds : { 3, 40 })
    {
        registerRoundTrip (seconds);
        registerPair (seconds, "default", {}, pairs);
        registerPair (seconds, "decay200", doubledDecay, pairs);
        registerPair (seconds, "size200", doubledSize, pairs);
    }
    return benchsupport::runWithRatios (argc, argv, pairs);
}
