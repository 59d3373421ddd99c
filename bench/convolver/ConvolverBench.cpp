// rev::PartitionedConvolver beside juce::dsp::Convolution on the same stereo rooms (decaying noise of
// 0.5, 3 and 10 s at 44100 Hz) and blocks of 64, 256 and 512 samples, two channels. The peers are
// JUCE's default (zero latency, uniform partitions) and its non-uniform mode with a 512-sample head.
// JUCE's convolution is timed only once its background thread has built the response and process()
// has swapped it in and finished its crossfade. Rates are samples (per channel) per second.
#include "bench/support/RatioReporter.h"
#include "roomengine/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
constexpr double rate = 44100;
const double roomSeconds[] = { 0.5, 3, 10 };
const int blockSizes[] = { 64, 256, 512 };

/** Stereo noise decaying by 60 dB over its length, the two channels independent. */
const juce::AudioBuffer<float>& room (double seconds)
{
    // Each length is built once and kept, so its benchmarks all convolve with the same response.
    // References into a std::map stay valid when other lengths are added.
    static std::map<double, juce::AudioBuffer<float>> rooms;
    auto& ir = rooms[seconds];
    if (ir.getNumSamples() == 0)
    {
        const int samples = static_cast<int> (seconds * rate);
        ir.setSize (2, samples);
        // The seed follows from the length (5, 30 or 100), so the noise is repeatable.
        std::mt19937 random (static_cast<unsigned> (seconds * 10));
        std::normal_distribution<float> noise (0.0f, 0.1f);
        // One generator runs on through both channels, which makes them differ. The exponent falls
        // from 0 towards -3: halfway the gain is 10^-1.5, about 0.032 or -30 dB.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                ir.setSample (c, i, noise (random) * std::pow (10.0f, -3.0f * static_cast<float> (i) / static_cast<float> (samples)));
    }
    return ir;
}

// The fixed seed gives all contenders the same input for a given block size.
juce::AudioBuffer<float> noiseBlock (int samples)
{
    juce::AudioBuffer<float> block (2, samples);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample (c, i, d (random));
    return block;
}

void runSonavel (benchmark::State& state, double seconds, int block)
{
    const auto& ir = room (seconds);
    rev::PartitionedConvolver convolver;
    convolver.prepare (rate, rev::PartitionedConvolver::headPartitionsFor (rate),
                       rev::PartitionedConvolver::crossfadeBlocksFor (rate));
    // The split takes the convolver's own head partition figure, so it comes after prepare. The
    // state's slots are sized from the length of the response.
    auto sets = rev::buildHeadAndTail (ir, convolver.headPartitions());
    convolver.load (std::move (sets.head), std::move (sets.tail),
                    std::make_unique<rev::ConvolverState> (rev::ConvolverState::slotsFor (ir.getNumSamples())));
    convolver.reset();
    const auto input = noiseBlock (block);
    auto io = input;
    // Fill the history, so that every tail partition is at work.
    for (int i = 0; i < ir.getNumSamples() / block + 1; ++i)
        convolver.process (io.getWritePointer (0), io.getWritePointer (1), block);
    // Timing starts with this loop; the setup and the history fill above are not counted.
    for (auto _ : state)
    {
        // process works in place, so without a fresh copy each block would be the previous output.
        // runJuce copies inside its timed loop too, so both sides bear the cost.
        io.copyFrom (0, 0, input, 0, 0, block);
        io.copyFrom (1, 0, input, 1, 0, block);
        convolver.process (io.getWritePointer (0), io.getWritePointer (1), block);
        // Makes the output count as used, so the compiler cannot drop the work behind it.
        benchmark::DoNotOptimize (io.getReadPointer (0));
    }
    // Counts frames, not the samples of both channels: 1000 iterations of 64 are 64000 items.
    state.SetItemsProcessed (state.iterations() * block);
}

// Serves both JUCE peers: the convolution passed in decides the mode, and this call owns it.
void runJuce (benchmark::State& state, std::unique_ptr<juce::dsp::Convolution> convolution, double seconds, int block)
{
    const auto& ir = room (seconds);
    // The load consumes its buffer, so it gets a copy and the shared room stays intact.
    juce::AudioBuffer<float> copy (ir);
    // With trimming and normalising off, JUCE convolves with the same samples at the same level.
    // The wait below also depends on this, and on the rate matching the one in prepare: a trimmed
    // or resampled response would have a different length.
    convolution->loadImpulseResponse (std::move (copy), rate, juce::dsp::Convolution::Stereo::yes,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution->prepare ({ rate, static_cast<juce::uint32> (block), 2 });
    const auto input = noiseBlock (block);
    auto io = input;
    juce::dsp::AudioBlock<float> audio (io);
    juce::dsp::ProcessContextReplacing<float> context (audio);
    // Until the response is in, then through its crossfade and a full history.
    for (int i = 0; convolution->getCurrentIRSize() != ir.getNumSamples(); ++i)
    {
        // Keeps the run from hanging if the response never arrives; the throw comes after 100001
        // blocks.
        if (i > 100000)
            throw std::runtime_error ("JUCE's convolution never took the response");
        convolution->process (context);
        // Sleeps 1 ms on every 64th pass, starting with the first, to leave processor time for the
        // background loading.
        juce::Thread::sleep (i % 64 == 0 ? 1 : 0);
    }
    // The first term covers the length of the response, the second adds about a second for the
    // crossfade. For 0.5 s and blocks of 64 that is 344 + 689 = 1033 blocks.
    for (int i = 0; i < ir.getNumSamples() / block + static_cast<int> (rate) / block; ++i)
        convolution->process (context);
    for (auto _ : state)
    {
        io.copyFrom (0, 0, input, 0, 0, block);
        io.copyFrom (1, 0, input, 1, 0, block);
        convolution->process (context);
        benchmark::DoNotOptimize (io.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}

std::string suffix (double seconds, int block)
{
    char text[64];
    // %g drops trailing zeros, so the tags read like _0.5s_block64 and _3s_block256.
    std::snprintf (text, sizeof (text), "_%gs_block%d", seconds, block);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    // Names of the benchmarks to compare, built from the same tag as the registrations so that
    // they match.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (double seconds : roomSeconds)
        for (int block : blockSizes)
        {
            const auto tag = suffix (seconds, block);
            // Captures by value, because the benchmarks run only after these loops have ended.
            benchmark::RegisterBenchmark (("Sonavel" + tag).c_str(), [=] (benchmark::State& s) { runSonavel (s, seconds, block); })
                ->MinWarmUpTime (0.2);
            benchmark::RegisterBenchmark (("JuceZeroLatency" + tag).c_str(), [=] (benchmark::State& s) {
                // The convolution is made inside the lambda, so each call of the benchmark
                // function starts with a fresh one and goes through the loading wait again.
                runJuce (s, std::make_unique<juce::dsp::Convolution>(), seconds, block);
            })->MinWarmUpTime (0.2);
            benchmark::RegisterBenchmark (("JuceNonUniform512" + tag).c_str(), [=] (benchmark::State& s) {
                runJuce (s, std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 512 }), seconds, block);
            })->MinWarmUpTime (0.2);
            // Three rooms and three block sizes give 9 tags, hence 27 benchmarks and 18 pairs.
            pairs.emplace_back ("Sonavel" + tag, "JuceZeroLatency" + tag);
            pairs.emplace_back ("Sonavel" + tag, "JuceNonUniform512" + tag);
        }
#if JUCE_DSP_USE_STATIC_FFTW
    std::printf ("FFT engine of juce::dsp::FFT (both sides): FFTW, single precision (JUCE_DSP_USE_STATIC_FFTW)\n");
#else
    std::printf ("FFT engine of juce::dsp::FFT (both sides): JUCE's own fallback engine\n");
#endif
    return benchsupport::runWithRatios (argc, argv, pairs);
}
