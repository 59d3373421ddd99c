#pragma once

#include "roomengine/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <random>
#include <vector>

namespace convolvertest
{

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/** A stereo impulse response of random values in [-1, 1), its two channels different. */
juce::AudioBuffer<float> randomIr (int samples, unsigned seed);

/** `ir` with its samples [from, to) replaced by random values (to past the end grows the response). */
juce::AudioBuffer<float> withRandomSpan (const juce::AudioBuffer<float>& ir, int from, int to, unsigned seed);

/** The first `samples` samples of `ir`. */
juce::AudioBuffer<float> truncated (const juce::AudioBuffer<float>& ir, int samples);

/** y[t] += sum over k of x[t - delay - k] * h[k], for the channel of the response, over y's length. */
void convolveAdd (std::vector<double>& y, const std::vector<double>& x, const juce::AudioBuffer<float>& ir,
                  int channel, int from = 0, int to = -1);

/** The sets and a fitting state of `ir`, cut for `headPartitions`. */
struct Loaded
{
    std::unique_ptr<rev::PartitionSet> head, tail;
    std::unique_ptr<rev::ConvolverState> state;
};
Loaded cut (const juce::AudioBuffer<float>& ir, int headPartitions);

/** Hands `sets` to the convolver. */
void load (rev::PartitionedConvolver& convolver, Loaded sets);

/** A convolver prepared at 44100 Hz playing `ir` from its first sample (loaded, then reset). */
std::unique_ptr<rev::PartitionedConvolver> playing (const juce::AudioBuffer<float>& ir);

/** A stereo signal fed through a convolver in place, in random stretches of 1..maxStretch samples. */
struct Stream
{
    Stream (int samples, unsigned seed, int maxStretch = 700);

    /** Processes from the current position up to `end`. */
    void feedUntil (rev::PartitionedConvolver& convolver, int end);

    std::vector<double> input (int channel) const;
    const std::vector<float>& output (int channel) const { return channel == 0 ? left : right; }

    std::vector<float> inLeft, inRight, left, right;
    int position = 0;
    std::mt19937 random;
    std::uniform_int_distribution<int> stretch;
};

/** Largest |output - reference| over [from, to) (to = -1: the end), relative to the reference's peak. */
double relativeError (const std::vector<float>& output, const std::vector<double>& reference, int from = 0, int to = -1);

/** The weight of a block's input still convolved with the old head when a new head takes over at
    block start `switchAt`: 1 before, 1 - w across that block, 0 after. */
std::vector<double> oldHeadWeight (int samples, int switchAt);

/** x times w, sample by sample. */
std::vector<double> weighted (const std::vector<double>& x, const std::vector<double>& w);

} // namespace convolvertest
