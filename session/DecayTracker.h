#pragma once

#include "rvb/signal/DecayTrack.h"
#include "session/StemSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace rev
{

/** Gives every present part of a loaded analysis result its decay-time track: how the T60 of the
    part's room changes along the track (rvb::decayTrack over the part's dry and room signals), put
    into the source's decay-track slot as soon as the part is done.

    A background thread, "Sonavel room decay" (low priority), works through a queue of sources, one
    source and one part at a time. The queue holds weak pointers, so a source that nobody else holds
    any more is skipped; while measured, a source is held. Measuring takes long, so finished tracks
    are cached in the result folder's "decaytrack.json", keyed by the sizes of the part's dry and
    room files and the room file's modification time: a result opened again with unchanged files
    gets its tracks from the file and computes nothing.

    One process-wide instance (instance / releaseInstance); the result loader adds each source it
    loads, from any thread. Destroying the tracker raises its cancel flag, which ends a running
    computation early; nothing of that computation is kept or written. */
class DecayTracker : public juce::Thread
{
public:
    static constexpr const char* fileName = "decaytrack.json";
    static constexpr int fileVersion = 5;
    static constexpr int stopTimeoutMs = 4000;

    /** Computes the track of one present part of `source`, looking at `cancel` as it goes. */
    using Computation = std::function<rvb::DecayTrack (const StemSource& source, int part, const std::atomic<bool>& cancel)>;

    /** Made without starting its thread (instance starts it). */
    explicit DecayTracker (Computation computation = computeTrack);

    /** Raises the cancel flag, then stops the thread, waiting up to stopTimeoutMs. */
    ~DecayTracker() override;

    /** The process-wide tracker, made and started on first use under the services mutex that also
        guards the prefetcher (the pointer is read without the mutex first). Any thread. */
    static DecayTracker& instance();

    /** Takes the process-wide tracker out under the services mutex and destroys it after the mutex
        is let go; the next instance call makes a new one. Part of releasing the shared services
        when the last processor goes; nothing may use the old instance afterwards. */
    static void releaseInstance();

    /** Queues a source and wakes the thread. A source queued twice is measured once: the second
        turn finds its slots filled. Any thread. */
    void add (std::weak_ptr<StemSource> source);

    /** The thread body: measures queued sources, sleeping while the queue is empty. */
    void run() override;

    /** rvb::decayTrack of a part's dry and room signals with the tracker's options. */
    static rvb::DecayTrack computeTrack (const StemSource& source, int part, const std::atomic<bool>& cancel);

    /** The options the tracker measures with. */
    static rvb::DecayTrackOptions trackOptions();

    /** The cache key of a part's files in `folder`: dry file size, ":", room file size, ":", room
        file modification time in ms since 1970 (0 for what cannot be examined). */
    static juce::String cacheKey (const juce::File& folder, int part);

    /** Seams for tests: the computation of trackers that instance() makes from now on (empty: the
        real one), waiting until the queue is empty and no source is being measured, and the number
        of adds so far. */
    static void setComputationForTesting (Computation computation);
    bool waitUntilIdleForTesting (int timeoutMs) const;
    std::uint64_t addsForTesting() const noexcept { return adds.load(); }

private:
    std::shared_ptr<StemSource> takeNextLiveSource();
    void measure (const StemSource& source);
    bool stopping() const;

    std::deque<std::weak_ptr<StemSource>> queue; // oldest first
    mutable std::mutex queueMutex;               // guards queue and measuring
    bool measuring = false;
    std::atomic<bool> cancel { false };
    const Computation computation;
    std::atomic<std::uint64_t> adds { 0 };
};

} // namespace rev
