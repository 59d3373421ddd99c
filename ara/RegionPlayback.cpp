/*
 * Plays the listed regions at the host's position and lets their rooms fade out after each
 * region's end. A piece starts in render, which turns the host position into a frame number,
 * resets the engines if that number breaks the sequence, and sends one region after another
 * through the shared two-channel mix into the output. prepare has to size that mix first, because
 * a piece longer than it stays silent. The ring length computed here serves both the fade and the
 * tail published for the host.
 */
#include "ara/RegionPlayback.h"

#include "ara/SonavelAudioSource.h"
#include "ara/host/AudioModification.h"
#include "ara/host/PlaybackRegion.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    /** The host frame the piece starts at; false when the host does not play or gives no time. */
    bool hostSampleOf (const juce::AudioPlayHead::PositionInfo& position, double sampleRate, std::int64_t& sample) noexcept
    {
        if (! position.getIsPlaying())
            return false;
        // The sample position is preferred because it needs no rounding; a time in seconds goes to
        // the nearest frame, so 0.5 s at 48000 Hz is frame 24000.
        if (const auto samples = position.getTimeInSamples())
        {
            sample = *samples;
            return true;
        }
        if (const auto seconds = position.getTimeInSeconds())
        {
            sample = std::llround (*seconds * sampleRate);
            return true;
        }
        return false;
    }
} // namespace

double RegionPlayback::ringSeconds (double longestRoomTail) noexcept
{
    // A 2 s room rings for 2.5 s, a 29.8 s room is held at 30 s, and without a room the margin is
    // not added either.
    return longestRoomTail > 0.0 ? std::min (longestTailSeconds, longestRoomTail + tailMarginSeconds) : 0.0;
}

std::unique_ptr<RoomEngine> RegionPlayback::makeEngine (const SourceScene& scene, double sampleRate, int blockSize)
{
    auto engine = std::make_unique<RoomEngine> (&scene);
    engine->prepare (blockSize, sampleRate);
    return engine;
}

void RegionPlayback::prepare (double rate, int blockSize)
{
    sampleRate = rate;
    mix.setSize (2, std::max (1, blockSize));
    // With -1 the next piece counts as the first and resets no engine.
    nextHostSample = -1;
    tail.store (0.0, std::memory_order_release);
}

void RegionPlayback::release()
{
    mix.setSize (0, 0);
    nextHostSample = -1;
}

void RegionPlayback::render (const std::vector<Entry>& entries, juce::AudioBuffer<float>& output,
                             const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    // Cleared before the checks, so an early return leaves silence.
    output.clear();
    std::int64_t hostSample = 0;
    if (output.getNumChannels() == 0 || output.getNumSamples() > mix.getNumSamples()
        || ! hostSampleOf (position, sampleRate, hostSample))
        return;   // a host that resumes where it stopped continues the rooms
    // A piece of 512 frames at frame 1000 makes 1512 the expected start; any other start, such as
    // a loop back to 0, resets the rooms.
    if (nextHostSample >= 0 && hostSample != nextHostSample)
        for (const auto& entry : entries)
            entry.engine->reset();
    nextHostSample = hostSample + output.getNumSamples();

    double longest = 0;
    for (const auto& entry : entries)
    {
        addRegion (entry, hostSample, output);
        longest = std::max (longest, entry.engine->longestTail());
    }
    if (! entries.empty())
        tail.store (ringSeconds (longest), std::memory_order_release);
}

void RegionPlayback::addRegion (const Entry& entry, std::int64_t hostSample, juce::AudioBuffer<float>& output) noexcept
{
    const auto& region = *entry.region;
    auto& engine = *entry.engine;
    // Written as a negation so that a NaN duration is turned away too; 0 would be a divisor in the
    // rate below.
    if (! (region.getDurationInPlayback() > 0.0))
        return;

    const int n = output.getNumSamples();
    const double playStart = region.getStartInPlayback() * sampleRate;   // host frames
    const double playEnd = playStart + region.getDurationInPlayback() * sampleRate;
    // The first frame of the piece at or after a host frame, inside the piece.
    const auto frameAt = [&] (double hostFrame) {
        // With a piece of 512 frames at 1000, host frame 1100.2 gives 101, an earlier one than the
        // piece 0 and a later one 512.
        return static_cast<int> (std::clamp (std::ceil (hostFrame - static_cast<double> (hostSample)), 0.0, static_cast<double> (n)));
    };
    const int first = frameAt (playStart);
    const int last = frameAt (playEnd);
    const int ringEnd = frameAt (playEnd + ringSeconds (engine.longestTail()) * sampleRate);

    const auto* source = dynamic_cast<const SonavelAudioSource*> (&region.getAudioModification().getAudioSource());
    if (last > first && source != nullptr)
    {
        const double sourceRate = source->getSampleRate();
        RoomBlock request;
        request.source = source->stemSlot.audioCurrent();
        request.mask = source->maskSlot.audioCurrent();
        // 4 s of modification played in 2 s, from a 44100 Hz source at 48000 Hz output, give 2 ×
        // 44100 / 48000 = 1.8375.
        request.rate = region.getDurationInModification() / region.getDurationInPlayback() * sourceRate / sampleRate;
        request.position = region.getStartInModification() * sourceRate
                           + (static_cast<double> (hostSample + first) - playStart) * request.rate;
        juce::AudioBuffer<float> piece (mix.getArrayOfWritePointers(), 2, n);   // refers to the mix: no allocation
        engine.process (request, piece, first, last - first, nullptr);
        addMix (output, first, last - first);
    }
    // For a piece wholly after the region, first and last are both 0 and only this branch runs.
    if (ringEnd > last)
    {
        engine.ringOut (mix.getWritePointer (0) + last, mix.getWritePointer (1) + last, ringEnd - last, false, 1.0f);
        addMix (output, last, ringEnd - last);
    }
}

void RegionPlayback::addMix (juce::AudioBuffer<float>& output, int start, int count) noexcept
{
    if (output.getNumChannels() == 1)
    {
        // Half of each side, so that equal channels keep their level in mono.
        output.addFrom (0, start, mix, 0, start, count, 0.5f);
        output.addFrom (0, start, mix, 1, start, count, 0.5f);
        return;
    }
    output.addFrom (0, start, mix, 0, start, count);
    output.addFrom (1, start, mix, 1, start, count);
}

} // namespace rev
