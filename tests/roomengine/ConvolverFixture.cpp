/*
 * Makes random impulse responses, plays noise through a partitioned convolver and measures the
 * output against a direct convolution in double precision. A response is cut into head and tail
 * sets, loaded with a matching state, and then fed by a stream that keeps its untouched input
 * beside the processed copy. The reference is summed from that input, and weighting the input
 * first lets it describe a crossfade between two heads.
 */
#include "tests/roomengine/ConvolverFixture.h"

#include "tests/support/WhiteNoise.h"

#include <algorithm>
#include <cmath>

namespace convolvertest
{

juce::AudioBuffer<float> randomIr (int samples, unsigned seed)
{
    juce::AudioBuffer<float> ir (2, samples);
    for (int c = 0; c < 2; ++c)
    {
        // Doubling the seed keeps noise from being shared between channels or neighbouring seeds:
        // seed 3 uses 6 and 7, seed 4 uses 8 and 9.
        const auto values = testsupport::whiteNoise (samples, seed * 2 + static_cast<unsigned> (c));
        std::copy (values.begin(), values.end(), ir.getWritePointer (c));
    }
    return ir;
}

juce::AudioBuffer<float> withRandomSpan (const juce::AudioBuffer<float>& ir, int from, int to, unsigned seed)
{
    juce::AudioBuffer<float> out (2, std::max (ir.getNumSamples(), to));
    // A new AudioBuffer holds undefined samples, and a span starting past the end leaves a gap:
    // with 1000 samples and a span from 1200, samples 1000 to 1199 must be silent.
    out.clear();
    const auto span = randomIr (to - from, seed);
    for (int c = 0; c < 2; ++c)
    {
        out.copyFrom (c, 0, ir, c, 0, ir.getNumSamples());
        out.copyFrom (c, from, span, c, 0, to - from);
    }
    return out;
}

juce::AudioBuffer<float> truncated (const juce::AudioBuffer<float>& ir, int samples)
{
    juce::AudioBuffer<float> out (2, samples);
    // The requested length must not exceed that of the response, since copyFrom does not clamp its
    // range.
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, 0, ir, c, 0, samples);
    return out;
}

void convolveAdd (std::vector<double>& y, const std::vector<double>& x, const juce::AudioBuffer<float>& ir,
                  int channel, int from, int to)
{
    const int end = to < 0 ? ir.getNumSamples() : std::min (to, ir.getNumSamples());
    const float* h = ir.getReadPointer (channel);
    const auto length = static_cast<int64_t> (y.size());
    for (int64_t i = 0; i < static_cast<int64_t> (x.size()); ++i)
    {
        const double v = x[static_cast<size_t> (i)];
        // Skipping zeros saves the whole inner loop, which pays off for impulses and for input
        // weighted down to zero.
        if (v == 0.0)
            continue;
        // The limit keeps i + k inside y: with 1000 outputs and i = 990, k ends at 9. Input past
        // the end of y gives a limit of zero or less and adds nothing.
        const int64_t last = std::min<int64_t> (end, length - i);
        for (int64_t k = from; k < last; ++k)
            y[static_cast<size_t> (i + k)] += v * h[k];
    }
}

Loaded cut (const juce::AudioBuffer<float>& ir, int headPartitions)
{
    auto sets = rev::buildHeadAndTail (ir, headPartitions);
    return { std::move (sets.head), std::move (sets.tail),
             std::make_unique<rev::ConvolverState> (rev::ConvolverState::slotsFor (ir.getNumSamples())) };
}

void load (rev::PartitionedConvolver& convolver, Loaded sets)
{
    convolver.load (std::move (sets.head), std::move (sets.tail), std::move (sets.state));
}

std::unique_ptr<rev::PartitionedConvolver> playing (const juce::AudioBuffer<float>& ir)
{
    auto convolver = std::make_unique<rev::PartitionedConvolver>();
    convolver->prepare (kRate, rev::PartitionedConvolver::headPartitionsFor (kRate),
                        rev::PartitionedConvolver::crossfadeBlocksFor (kRate));
    // The head size is read back from the convolver after prepare, so that the cut agrees with
    // what it was prepared for.
    load (*convolver, cut (ir, convolver->headPartitions()));
    convolver->reset();
    return convolver;
}

// The working copies can be made from inLeft and inRight because those members are declared first
// and so are initialised first.
Stream::Stream (int samples, unsigned seed, int maxStretch)
    : inLeft (testsupport::whiteNoise (samples, seed)),
      inRight (testsupport::whiteNoise (samples, seed + 1000)),
      left (inLeft),
      right (inRight),
      random (seed),
      stretch (1, maxStretch)
{
}

void Stream::feedUntil (rev::PartitionedConvolver& convolver, int end)
{
    while (position < end)
    {
        // The last stretch is shortened to land exactly on the end, which must lie within the
        // stream's samples.
        const int n = std::min (stretch (random), end - position);
        convolver.process (left.data() + position, right.data() + position, n);
        position += n;
    }
}

std::vector<double> Stream::input (int channel) const
{
    const auto& x = channel == 0 ? inLeft : inRight;
    return { x.begin(), x.end() };
}

double relativeError (const std::vector<float>& output, const std::vector<double>& reference, int from, int to)
{
    const int end = to < 0 ? static_cast<int> (reference.size()) : to;
    double peak = 0, error = 0;
    // The peak covers the whole reference even when the error covers a part, so a quiet stretch is
    // not judged by its own small level.
    for (int i = 0; i < static_cast<int> (reference.size()); ++i)
        peak = std::max (peak, std::abs (reference[static_cast<size_t> (i)]));
    for (int i = from; i < end; ++i)
        error = std::max (error, std::abs (output[static_cast<size_t> (i)] - reference[static_cast<size_t> (i)]));
    // The tiny floor avoids dividing by zero when the reference is silent.
    return error / std::max (peak, 1e-30);
}

std::vector<double> oldHeadWeight (int samples, int switchAt)
{
    std::vector<double> w (static_cast<size_t> (samples), 0.0);
    for (int i = 0; i < samples; ++i)
    {
        // The half-sample offset makes the fade symmetrical, so mirrored samples add up to 1:
        // offsets 255 and 256 weigh about 0.5015 and 0.4985.
        if (i < switchAt)
            w[static_cast<size_t> (i)] = 1.0;
        else if (i < switchAt + kBlock)
            w[static_cast<size_t> (i)] = 0.5 + 0.5 * std::cos ((i - switchAt + 0.5) * juce::MathConstants<double>::pi / kBlock);
    }
    return w;
}

std::vector<double> weighted (const std::vector<double>& x, const std::vector<double>& w)
{
    // The weights must be at least as long as the signal, because only the signal's length bounds
    // the loop.
    std::vector<double> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = x[i] * w[i];
    return out;
}

} // namespace convolvertest
