#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace rev
{

/** Where a renderer last saw the host's transport: whether it played, its position in seconds and
    the millisecond counter when the renderer stored it (0 before the first block). The audio thread
    stores, the views read; each value is read on its own, so a reader may pair the flag of one block
    with the position of the next. */
struct HostPositionReport
{
    std::atomic<bool> playing { false };
    std::atomic<double> seconds { 0.0 };
    std::atomic<std::uint32_t> stampMs { 0 };

    /** Audio thread: the block's playing flag and position (its time in seconds, else its time in
        samples at `sampleRate`); a block without either keeps the last position. Never 0 as stamp. */
    void store (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
    {
        playing.store (position.getIsPlaying());
        if (const auto time = position.getTimeInSeconds())
            seconds.store (*time);
        else if (const auto samples = position.getTimeInSamples(); samples && sampleRate > 0.0)
            seconds.store ((double) *samples / sampleRate);
        stampMs.store (std::max<std::uint32_t> (juce::Time::getMillisecondCounter(), 1));
    }
};

} // namespace rev
