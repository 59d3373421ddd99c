#pragma once

#include "app/OwnedJob.h"
#include "rvb/signal/DecayTrack.h"
#include "session/StemSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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
    loads, from any thread (addToShared). Destroying the tracker raises its cancel flag, which ends a
    running computation early; nothing of that computation is kept or written. A thread that has not
    stopped within stopTimeoutMs is never killed: it is left to finish on its own, on the queue and
    computation it shares with the tracker, and the log records it (0x0A47). A source whose cache
    file cannot be read or written, or whose measurement throws, is logged (0x020D) and the thread
    goes on with the next one. */
class DecayTracker
{
public:
    static constexpr const char* fileName = "decaytrack.json";
    static constexpr int fileVersion = 5;
    static constexpr int stopTimeoutMs = 4000;

    /** Computes the track of one present part of `source`, looking at `cancel` as it goes. */
    using Computation = std::function<rvb::DecayTrack (const StemSource& source, int part, const std::atomic<bool>& cancel)>;

    static constexpr std::uint16_t failedRecord = 0x020D;

    /** Made without starting its thread (start, or instance, starts it). */
    explicit DecayTracker (Computation computation = computeTrack);

    /** Raises the cancel flag and stops the thread, waiting up to stopTimeoutMs (past that the
        thread is left to finish on its own). */
    ~DecayTracker();

    DecayTracker (const DecayTracker&) = delete;
    DecayTracker& operator= (const DecayTracker&) = delete;

    /** Starts the thread ("Sonavel room decay", low priority); false when the system has no thread
        to give. Call once, from the owner's thread. */
    bool start();

    /** The process-wide tracker, made and started on first use under the services mutex that also
        guards the prefetcher. Any thread; the reference stays valid only until releaseInstance, so
        code that may run beside a release uses addToShared. */
    static DecayTracker& instance();

    /** Queues a source with the process-wide tracker, making and starting it first when there is
        none: one step under the services mutex, so a release on another thread can never take the
        tracker away in between. Any thread. */
    static void addToShared (std::weak_ptr<StemSource> source);

    /** Takes the process-wide tracker out under the services mutex and destroys it after the mutex
        is let go; the next instance call makes a new one. Part of releasing the shared services
        when the last processor goes; nothing may use the old instance afterwards. */
    static void releaseInstance();

    /** Queues a source and wakes the thread. A source queued twice is measured once: the second
        turn finds its slots filled. Any thread. */
    void add (std::weak_ptr<StemSource> source);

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
    std::uint64_t addsForTesting() const noexcept;

    /** What the thread works on, shared with it so that a thread left running keeps it alive. */
    struct Work;

private:
    std::shared_ptr<Work> work;
    std::unique_ptr<OwnedJob> job;
};

} // namespace rev
