// Cost of the room EQ and the transient shaper per stereo frame, single-threaded, in 512-frame
// blocks at 48 kHz. Peers measured in the same run: the same count of second-order sections run as
// JUCE IIR filters in double precision (what the room EQ does, without its glides and crossover
// sums), and JUCE's compressor (one envelope follower and a gain per sample) for the shaper. Rates
// are samples per second, both channels counted.
#include "bench/support/RatioReporter.h"
#include "roomengine/RoomEq.h"
#include "roomengine/TransientShaper.h"

#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// A whole multiple of kBlock, so the loops below end exactly at the end of the signal and never
// need a short last block.
constexpr int kFrames = 1000 * kBlock;  // about 10.7 s

struct Signal
{
    std::vector<float> left, right;
};

// Built on the first call and then shared, so all benchmarks start from the same noise. Code that
// processes in place has to work on a copy.
const Signal& input()
{
    static const Signal signal = [] {
        std::mt19937 random (1);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        Signal s { std::vector<float> (kFrames), std::vector<float> (kFrames) };
        for (int i = 0; i < kFrames; ++i)
        {
            // Left and right are drawn in turn from one generator, so the channels are not
            // correlated.
            s.left[(size_t) i] = noise (random);
            s.right[(size_t) i] = noise (random);
        }
        return s;
    }();
    return signal;
}

// Eight busy bands: 1 + 1 + 1 + 1 + 1 + 4 + 2 + 24 second-order sections per channel.
rev::Eq busyEq()
{
    using rev::EqType;
    // All eight bands are switched on and have a frequency of their own. Changing a type or a
    // slope here changes the number of sections.
    return { { { true, true, EqType::bell, 250.0f, 3.0f, 1.0f, 24, 0 },
               { true, true, EqType::bell, 1200.0f, -4.0f, 2.0f, 24, 0 },
               { true, true, EqType::bell, 5000.0f, 2.0f, 0.7f, 24, 0 },
               { true, true, EqType::lowShelf, 120.0f, -3.0f, 0.7f, 24, 0 },
               { true, true, EqType::highShelf, 9000.0f, 2.0f, 0.7f, 24, 0 },
               { true, true, EqType::lowCut, 40.0f, 0.0f, 1.0f, 48, 0 },
               { true, true, EqType::highCut, 16000.0f, 0.0f, 1.0f, 24, 0 },
               { true, true, EqType::bandCut, 3000.0f, -20.0f, 2.0f, 24, 0 } } };
}
// 5 × 1 + 4 + 2 + 24 for the bands of busyEq. Nothing in the code ties the two together, so this
// has to be changed by hand with the bands, or the JUCE peer runs a different amount of filtering.
constexpr int kSections = 35;

void RoomEq (benchmark::State& state)
{
    // A copy, since the EQ writes its result over its input and the shared signal must stay as it
    // is.
    auto signal = input();
    const auto bands = busyEq();
    rev::RoomEq eq;
    // The rate is set and the state cleared before the first block. After that the state carries
    // on from block to block, as in a running stream.
    eq.setSampleRate (kRate);
    eq.reset();
    for (auto _ : state)
        for (int at = 0; at < kFrames; at += kBlock)
            eq.process (bands, signal.left.data() + at, signal.right.data() + at, kBlock);
    // One iteration counts 2 × 512000 = 1024000 samples. All four benchmarks count this way, which
    // makes their rates comparable.
    state.SetItemsProcessed (state.iterations() * 2 * kFrames);
}

// Runs 35 peak filters in series on each channel. They share one set of coefficients, since the
// cost of a section doesn't depend on where its peak lies, but each filter has its own state.
void JuceIirSections (benchmark::State& state)
{
    auto signal = input();
    auto coefficients = juce::dsp::IIR::Coefficients<double>::makePeakFilter (kRate, 1000.0, 1.0, 1.5);
    std::vector<juce::dsp::IIR::Filter<double>> left, right;
    left.reserve (kSections);
    right.reserve (kSections);
    for (int i = 0; i < kSections; ++i)
    {
        left.emplace_back (coefficients);
        right.emplace_back (coefficients);
    }
    // Holds one block of one channel. Both channels use it in turn, so nothing is allocated in the
    // timed loop.
    std::vector<double> buffer (kBlock);
    // Widens a block to double, runs it through the filters and narrows it back to float. The two
    // conversions are part of the measured time.
    const auto runChannel = [&buffer] (std::vector<juce::dsp::IIR::Filter<double>>& filters, float* samples) {
        std::copy (samples, samples + kBlock, buffer.begin());
        double* channels[] = { buffer.data() };
        juce::dsp::AudioBlock<double> block (channels, 1, kBlock);
        // The block refers to the buffer and each filter replaces its content, so every filter
        // works on the output of the one before it.
        for (auto& f : filters)
            f.process (juce::dsp::ProcessContextReplacing<double> (block));
        std::transform (buffer.begin(), buffer.end(), samples, [] (double v) { return (float) v; });
    };
    for (auto _ : state)
        for (int at = 0; at < kFrames; at += kBlock)
        {
            // The channels need separate sets of filters, because a filter's state belongs to the
            // signal it has seen.
            runChannel (left, signal.left.data() + at);
            runChannel (right, signal.right.data() + at);
        }
    state.SetItemsProcessed (state.iterations() * 2 * kFrames);
}

void TransientShaper (benchmark::State& state)
{
    // A reference is enough here: the shaper reads from the shared signal and writes to out.
    const auto& in = input();
    Signal out { std::vector<float> (kFrames), std::vector<float> (kFrames) };
    rev::TransientShaper shaper;
    shaper.prepare (kBlock, kRate);
    for (auto _ : state)
        for (int at = 0; at < kFrames; at += kBlock)
        {
            // Set again for each block, so the cost of setting the parameters is included.
            shaper.setParameters (0.8f, 0.8f);
            // The left input is passed a second time as the third input pointer.
            shaper.process (in.left.data() + at, in.right.data() + at, in.left.data() + at,
                            out.left.data() + at, out.right.data() + at, kBlock);
            shaper.applyGain (out.left.data() + at, out.right.data() + at, kBlock, 0.8f);
        }
    state.SetItemsProcessed (state.iterations() * 2 * kFrames);
}

void JuceCompressor (benchmark::State& state)
{
    auto signal = input();
    juce::dsp::Compressor<float> compressor;
    compressor.prepare ({ kRate, (juce::uint32) kBlock, 2 });
    // The noise has an RMS of 0.2, about -14 dB, which is above this threshold, so the compressor
    // has gain to reduce. At a ratio of 4, a level 6 dB over the threshold comes out 1.5 dB over
    // it.
    compressor.setThreshold (-20.0f);
    compressor.setRatio (4.0f);
    compressor.setAttack (5.0f);
    compressor.setRelease (100.0f);
    for (auto _ : state)
        for (int at = 0; at < kFrames; at += kBlock)
        {
            float* channels[] = { signal.left.data() + at, signal.right.data() + at };
            juce::dsp::AudioBlock<float> block (channels, 2, kBlock);
            compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    state.SetItemsProcessed (state.iterations() * 2 * kFrames);
}
} // namespace

// The macro registers each benchmark under its function's name, and main pairs them by these names
// as strings. Renaming a function means changing the string too.
BENCHMARK (RoomEq)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);
BENCHMARK (JuceIirSections)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);
BENCHMARK (TransientShaper)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);
BENCHMARK (JuceCompressor)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.2);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "RoomEq", "JuceIirSections" }, { "TransientShaper", "JuceCompressor" } });
}
