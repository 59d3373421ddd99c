#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace rev
{

/** One room's impulse response shaped by one part's settings for one sample rate (made by
    rev::shapeIr). Immutable once built: always held as std::shared_ptr<const ShapedIr> and shared
    between the render thread's cache, the room engines' view slots and the views; it lives until the
    last holder lets go. The convolution partitions are built from `samples` by each chain and are
    not part of it. Everything but `samples` serves the views. */
struct ShapedIr
{
    juce::AudioBuffer<float> samples; // two channels (left, right) of equal length, normalised
    double sampleRate = 0;            // the rate `samples` is meant for
    float decayTime = 0;              // T60 in seconds of the finished response; 0 when unmeasurable
    float onset = 0;                  // seconds from the start to the direct sound
    float earlyEnd = 0;               // seconds from the start to the end of the early reflections
    float duration = 0;               // length of `samples` in seconds
    std::vector<float> envelopeDb;    // 256 slot levels in dB below the loudest slot, never below -90
    std::vector<float> brightnessHz;  // 256 slot frequencies that rise with each slot's brightness
    float gain = 1;                   // the normalisation gain applied to `samples`
};

} // namespace rev
