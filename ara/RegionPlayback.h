#pragma once

#include "roomengine/RoomEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rev
{

namespace ara
{
class PlaybackRegion;
} // namespace ara

/** One room engine per playback region, as the plug-in's ARA renderers keep them. */
using RegionEngines = std::map<const ara::PlaybackRegion*, std::unique_ptr<RoomEngine>>;

/** How the plug-in's ARA renderers play playback regions at the host's positions: each region's clip
    from its source's published stem source and mask (Sonavel's audio sources only), through the
    region's room engine, mixed into the renderer's output.

    A region maps host time t in [start in playback, start in playback + duration in playback) to
    modification time start in modification + (t − start in playback) × duration in modification ÷
    duration in playback, and that to frames of its source at the source's sample rate; the engine is
    asked for that many source frames per output frame. After the region's end its rooms ring out for
    ringSeconds of the engine's longest room tail (the tail plus a margin for the pre-delay and the
    room EQ), which is also what the renderer reports to the host as its tail. When the host does not
    play, or does not say where, the output is silent. When playback goes on elsewhere than where the
    last piece ended, every engine is reset first so that the old rooms do not sound at the new place;
    a host that resumes where it stopped continues them.

    One per renderer. makeEngine, prepare and release on the message thread while no block is
    rendered (they allocate); render on the audio thread, where nothing allocates, waits, logs or
    throws; tailSeconds on any thread. */
class RegionPlayback
{
public:
    /** A region and the engine that plays it, as a rendering pass lists them. */
    struct Entry
    {
        const ara::PlaybackRegion* region = nullptr;
        RoomEngine* engine = nullptr;
    };

    /** A room engine on `scene`, prepared for the rate and block size. */
    static std::unique_ptr<RoomEngine> makeEngine (const SourceScene& scene, double sampleRate, int blockSize);

    /** Sizes the mix for pieces of up to `blockSize` frames at `sampleRate` (output frames per
        second) for fresh engines: forgets where the last piece ended and the published tail. */
    void prepare (double sampleRate, int blockSize);
    void release();

    /** Replaces `output` (at most the prepared block size) with what the entries' regions sound in
        the piece that starts at `position`, and publishes the tail. */
    void render (const std::vector<Entry>& entries, juce::AudioBuffer<float>& output,
                 const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** ringSeconds of the entries' longest room tail as the last piece found it; 0 before a piece
        with entries. Any thread. */
    double tailSeconds() const noexcept { return tail.load (std::memory_order_acquire); }

    /** How long rooms whose longest loaded room lasts `longestRoomTail` seconds ring after their
        region: min(30, that + 0.5) seconds, 0 without a room. */
    static double ringSeconds (double longestRoomTail) noexcept;

    static constexpr double tailMarginSeconds = 0.5;
    static constexpr double longestTailSeconds = 30.0;

private:
    void addRegion (const Entry& entry, std::int64_t hostSample, juce::AudioBuffer<float>& output) noexcept;
    void addMix (juce::AudioBuffer<float>& output, int start, int count) noexcept;

    double sampleRate = 0;
    juce::AudioBuffer<float> mix;       // two channels, one piece: one region at a time
    std::int64_t nextHostSample = -1;   // where the last piece ended; -1 before the first
    std::atomic<double> tail { 0 };
};

} // namespace rev
