#pragma once

#include "tests/support/SyntheticRoom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace roomtests
{

/** A buffer holding `channels`, all of the first one's length. */
inline juce::AudioBuffer<float> bufferOf (const std::vector<std::vector<float>>& channels)
{
    const int samples = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), samples);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, channels[static_cast<size_t> (c)][static_cast<size_t> (i)]);
    return buffer;
}

/** A stereo buffer of a synthetic room. */
inline juce::AudioBuffer<float> stereoRoom (const testsupport::SyntheticRoom& room)
{
    return bufferOf ({ testsupport::syntheticRoomChannel (room, 0), testsupport::syntheticRoomChannel (room, 1) });
}

} // namespace roomtests
