#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace benchsupport
{

/** The RMS of each `blockFrames` block of a stereo `audio`, as a source's display envelopes hold it. */
inline std::vector<float> blockEnvelope (const juce::AudioBuffer<float>& audio, int blockFrames)
{
    std::vector<float> envelope;
    for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
    {
        const int n = std::min (blockFrames, audio.getNumSamples() - start);
        double sum = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < n; ++i)
                sum += audio.getSample (channel, start + i) * audio.getSample (channel, start + i);
        envelope.push_back (static_cast<float> (std::sqrt (sum / (2.0 * n))));
    }
    return envelope;
}

} // namespace benchsupport
