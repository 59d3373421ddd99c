#pragma once

#include "session/StemSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

    One process-wide instance (instance / releaseInstance); makers of sources call add from any
    thread. */
class StemPrefetcher : public juce::Thread
{
public:
    static constexpr int passIntervalMs = 120;
    static constexpr std::int64_t touchStrideFrames = 256;
    static constexpr double behindSeconds = 0.5;
    static constexpr double aheadSeconds = 4.0;

    /** Made without starting its thread (instance starts it). */
    StemPrefetcher();

    /** Stops the thread, waiting up to 2000 ms. */
    ~StemPrefetcher() override;

    /** The process-wide prefetcher, made and started on first use under the services mutex (the
        pointer is read without the mutex first). Any thread. */
    static StemPrefetcher& instance();

    /** Takes the process-wide prefetcher out under the services mutex and destroys it after the
        mutex is let go; the next instance call makes a new one. Part of releasing the shared
        services when the last processor goes; nothing may use the old instance afterwards. */
    static void releaseInstance();

    /** Registers a source; the thread sees it on its next pass (it is not woken). Any thread. */
    void add (std::weak_ptr<StemSource> source);

    /** The thread body: a pass every passIntervalMs until asked to exit. */
    void run() override;

    /** Touches `count` frames of `source` from outer frame `from` on (frames outside a reader's
        length or mapping are skipped): its own readers, then, recursively, the sub-sources of the
        stretches whose data overlap those frames. A track's clips are not touched. */
    void touch (const StemSource& source, std::int64_t from, std::int64_t count);

    /** Seams for tests: a function told of every touched frame (set it before the thread starts),
        the registered entries, and the number of finished passes. */
    using TouchObserver = std::function<void (const juce::MemoryMappedAudioFormatReader& reader, std::int64_t frame)>;
    void setTouchObserverForTesting (TouchObserver observer);
    std::vector<std::weak_ptr<StemSource>> entriesForTesting() const;
    std::uint64_t passesForTesting() const noexcept { return passes.load(); }

private:
    void touchLiveSources();
    void touchReader (const MappedReader& reader, std::int64_t first, std::int64_t to);

    mutable std::mutex lock;                        // guards entries
    std::vector<std::weak_ptr<StemSource>> entries; // in registration order
    TouchObserver touchObserver;
    std::atomic<std::uint64_t> passes { 0 };
};

} // namespace rev
