#pragma once

#include "app/OwnedJob.h"
#include "session/StemSource.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rev
{

/** Keeps the pages of every live stem source resident around its play position, so that the audio
    thread's reads out of the memory mappings do not wait for the disk.

    A background thread, "Sonavel prefetch" (low priority), wakes every `passIntervalMs`, drops the
    sources that died and touches one byte every `touchStrideFrames` of each reader of every live
    source (and of its stretches' sub-sources) from `behindSeconds` before to `aheadSeconds` after its
    `playPosition`. Sources are held only by weak pointers between passes, so the prefetcher never
    keeps one alive; a source whose last other holder lets go during a pass is destroyed on the
    prefetch thread at the end of that pass.

    One process-wide instance (instance / releaseInstance); makers of sources call addToShared from
    any thread. A thread that has not stopped within stopTimeoutMs is never killed: it is left to
    finish on its own, on the entries it shares with the prefetcher, and the log records it (0x0A47). */
class StemPrefetcher
{
public:
    static constexpr int passIntervalMs = 120;
    static constexpr int stopTimeoutMs = 2000;
    static constexpr std::int64_t touchStrideFrames = 256;
    static constexpr double behindSeconds = 0.5;
    static constexpr double aheadSeconds = 4.0;

    /** Made without starting its thread (start, or instance, starts it). */
    StemPrefetcher();

    /** Stops the thread (see stop). */
    ~StemPrefetcher();

    StemPrefetcher (const StemPrefetcher&) = delete;
    StemPrefetcher& operator= (const StemPrefetcher&) = delete;

    /** Starts the thread ("Sonavel prefetch", low priority); false when the system has no thread to
        give. Call once, from the owner's thread. */
    bool start();

    /** Asks the thread to stop and waits up to stopTimeoutMs: true when it has ended, false when it
        was left to finish on its own. Owner's thread. */
    bool stop();

    /** True from start until the thread has ended. */
    bool isRunning() const;

    /** The process-wide prefetcher, made and started on first use under the services mutex. Any
        thread; the reference stays valid only until releaseInstance, so code that may run beside a
        release uses addToShared. */
    static StemPrefetcher& instance();

    /** Registers a source with the process-wide prefetcher, making and starting it first when there
        is none: one step under the services mutex, so a release on another thread can never take
        the prefetcher away in between. Any thread. */
    static void addToShared (std::weak_ptr<StemSource> source);

    /** Takes the process-wide prefetcher out under the services mutex and destroys it after the
        mutex is let go; the next instance call makes a new one. Part of releasing the shared
        services when the last processor goes; nothing may use the old instance afterwards. */
    static void releaseInstance();

    /** Registers a source; the thread sees it on its next pass (it is not woken). Any thread. */
    void add (std::weak_ptr<StemSource> source);

    /** Touches `count` frames of `source` from outer frame `from` on (frames outside a reader's
        length or mapping are skipped): its own readers, then, recursively, the sub-sources of the
        stretches whose data overlap those frames. A track's clips are not touched. */
    void touch (const StemSource& source, std::int64_t from, std::int64_t count);

    /** Seams for tests: a function told of every touched frame (set it before the thread starts),
        the registered entries, and the number of finished passes. */
    using TouchObserver = std::function<void (const juce::MemoryMappedAudioFormatReader& reader, std::int64_t frame)>;
    void setTouchObserverForTesting (TouchObserver observer);
    std::vector<std::weak_ptr<StemSource>> entriesForTesting() const;
    std::uint64_t passesForTesting() const noexcept;

    /** What the thread works on, shared with it so that a thread left running keeps it alive. */
    struct Work;

private:
    std::shared_ptr<Work> work;
    std::unique_ptr<OwnedJob> job;
};

} // namespace rev
