#pragma once

#include "tests/support/WhiteNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace roomfixtures
{

/** A synthetic room: silence (or, with `preEcho`, noise of that amplitude) up to `onset`, then a
    direct sound of 1 (0.8 on the right) and noise of amplitude 0.5 falling by 60 dB every `t60`
    seconds; the same for the same seed. */
inline juce::AudioBuffer<float> decayingRoom (int64_t samples, double sampleRate, double t60, int64_t onset,
                                              unsigned seed = 1, float preEcho = 0)
{
    juce::AudioBuffer<float> room (2, static_cast<int> (samples));
    for (int c = 0; c < 2; ++c)
    {
        const auto noise = testsupport::whiteNoise (samples, seed + static_cast<unsigned> (c));
        float* s = room.getWritePointer (c);
        for (int64_t k = 0; k < samples; ++k)
        {
            const double t = static_cast<double> (k - onset) / sampleRate;
            s[k] = k < onset ? preEcho * noise[(size_t) k]
                             : static_cast<float> (0.5 * noise[(size_t) k] * std::exp (-6.907755 * t / t60));
        }
        if (onset < samples)
            s[onset] = c == 0 ? 1.0f : 0.8f;
    }
    return room;
}

/** Both channels: a sine of `hz` with amplitude `amplitude`, falling by 60 dB every `t60` seconds
    from sample `from` on (silent before). */
inline void addDecayingSine (juce::AudioBuffer<float>& buffer, double sampleRate, double hz, double amplitude,
                             double t60, int64_t from)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int64_t k = from; k < buffer.getNumSamples(); ++k)
        {
            const double t = static_cast<double> (k - from) / sampleRate;
            buffer.getWritePointer (c)[k] +=
                static_cast<float> (amplitude * std::sin (2 * 3.141592653589793 * hz * t) * std::exp (-6.907755 * t / t60));
        }
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = from; k < to; ++k)
            largest = std::max (largest, std::abs (a.getSample (c, k) - b.getSample (c, k)));
    return largest;
}

} // namespace roomfixtures
