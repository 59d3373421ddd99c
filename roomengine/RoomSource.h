#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace rev
{

/** Where the render thread gets a room's raw samples from, and how it notices that a new room pack
    arrived. Called on the render thread only. */
class RoomSource
{
public:
    using Samples = std::shared_ptr<const juce::AudioBuffer<float>>;

    virtual ~RoomSource() = default;

    /** Grows by one with every newly loaded room pack. */
    virtual int packGeneration() = 0;

    /** The two-channel samples the room identifier names and their rate in `sampleRate`, or empty
        (leaving `sampleRate` as it was) when there are none. May block on file I/O. */
    virtual Samples load (const juce::String& id, double& sampleRate) = 0;
};

} // namespace rev
