/*
 * Reads single bytes of memory-mapped audio around the play position of each live source, on a
 * background thread, so that the pages are loaded before they are needed. The registered sources
 * and the thread's stop state sit in a Work object that the prefetcher and its thread both hold.
 * Registering appends a weak pointer under one mutex; a pass turns the entries into strong
 * pointers under it and touches the files without it. A second mutex and a condition variable
 * serve only to stop the thread between passes.
 */
#include "session/StemPrefetcher.h"

#include "platform/ThreadPriority.h"
#include "session/ServicesMutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rev
{
namespace
{
    constexpr const char* prefetchThreadName = "Sonavel prefetch";

    std::atomic<StemPrefetcher*> sharedPrefetcher { nullptr };

    /** A prefetcher for the process with its thread started. Called under the services mutex. */
    StemPrefetcher* makeSharedPrefetcher()
    {
        auto prefetcher = std::make_unique<StemPrefetcher>();
        prefetcher->start();
        return prefetcher.release();
    }
} // namespace

struct StemPrefetcher::Work
{
    /** The thread body: a pass every passIntervalMs until asked to stop. */
    void run()
    {
        platform::lowerCurrentThreadPriority();
        std::unique_lock<std::mutex> held (wakeMutex);
        while (! stopping)
        {
            // The wake mutex is free during the pass, so stop can set its flag without waiting for
            // disk reads.
            held.unlock();
            touchLiveSources();
            passes.fetch_add (1);
            held.lock();
            // The predicate is checked before sleeping, so a stop that came during the pass ends
            // the loop without another wait. The interval starts after the pass, so a pass of 30
            // ms makes the next one begin about 150 ms after this one began.
            wake.wait_for (held, std::chrono::milliseconds (passIntervalMs), [this] { return stopping; });
        }
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> held (wakeMutex);
            // Set under the mutex: otherwise it could change between the thread's check and its
            // sleep, and the notification would be lost until the interval ran out.
            stopping = true;
        }
        wake.notify_all();
    }

    void touchLiveSources()
    {
        std::vector<std::shared_ptr<StemSource>> live;
        {
            // Held only while the list is pruned and copied, so add never waits for the touching.
            // The strong pointers keep each source and its readers alive until the pass is over.
            const std::lock_guard<std::mutex> held (lock);
            std::erase_if (entries, [] (const std::weak_ptr<StemSource>& entry) { return entry.expired(); });
            for (const auto& entry : entries)
                if (auto source = entry.lock())
                    live.push_back (std::move (source));
        }
        for (const auto& source : live)
        {
            const auto rate = source->sampleRate;
            const auto behind = static_cast<std::int64_t> (behindSeconds * rate);
            // At 48000 Hz, behind is 24000 and span 216000: a play position of 100000 touches
            // frames 76000 up to, but not including, 292000. Near the start the first frame comes
            // out negative, and touch raises it to 0 for the readers.
            const auto span = static_cast<std::int64_t> ((behindSeconds + aheadSeconds) * rate);
            touch (*source, source->playPosition.load (std::memory_order_relaxed) - behind, span);
        }
        // `live` goes here: a source that only the pass still held is destroyed on this thread.
    }

    void touch (const StemSource& source, std::int64_t from, std::int64_t count)
    {
        const auto to = from + count;
        const auto first = std::max<std::int64_t> (from, 0);
        touchReader (source.sourceReader, first, to);
        touchReader (source.restReader, first, to);
        for (const auto& reader : source.partReaders)
            touchReader (reader, first, to);

        // Both ranges are half-open. With offset 1000 and length 5000 the data cover outer frames
        // 1000 to 5999, so a touch of 3000 frames from 4000 becomes 3000 frames from sub-source
        // frame 3000, cut at its length further down.
        for (const auto& stretch : source.stretches)
            if (stretch.offset < to && from < stretch.offset + stretch.source->length)
                touch (*stretch.source, from - stretch.offset, count);
    }

    void touchReader (const MappedReader& reader, std::int64_t first, std::int64_t to)
    {
        if (reader == nullptr)
            return;
        const auto end = std::min<std::int64_t> (to, reader->lengthInSamples);
        const auto mapped = reader->getMappedSection();
        // With two channels of 32-bit samples a step is 2048 bytes, less than a 4096-byte page, so
        // no page in the range is stepped over.
        for (auto frame = first; frame < end; frame += touchStrideFrames)
        {
            // A reader may have only part of its file mapped, or nothing; touching a frame outside
            // that section would read memory that is not the file's.
            if (! mapped.contains (frame))
                continue;
            reader->touchSample (frame); // reads the frame's first byte into a process-wide sum
            if (touchObserver)
                touchObserver (*reader, frame);
        }
    }

    mutable std::mutex lock;                        // guards entries
    std::vector<std::weak_ptr<StemSource>> entries; // in registration order
    TouchObserver touchObserver;                    // set before the thread starts
    std::atomic<std::uint64_t> passes { 0 };
    std::mutex wakeMutex;                           // guards stopping
    std::condition_variable wake;
    bool stopping = false;
};

StemPrefetcher::StemPrefetcher() : work (std::make_shared<Work>()) {}

StemPrefetcher::~StemPrefetcher()
{
    stop();
}

bool StemPrefetcher::start()
{
    // The thread captures its own reference to Work and not `this`, so it can outlast the
    // prefetcher. It ignores the flag the job passes in; only Work's own flag ends the loop.
    job = OwnedJob::startOrNull (prefetchThreadName, [shared = work] (const std::atomic<bool>&) { shared->run(); },
                                 stopTimeoutMs);
    return job != nullptr;
}

bool StemPrefetcher::stop()
{
    // Must come before the job's stop: run watches only this flag, so the wait would otherwise run
    // its full time.
    work->stop();
    return job == nullptr || job->stop(); // past the wait the thread finishes on its own `work`
}

bool StemPrefetcher::isRunning() const
{
    return job != nullptr && job->isRunning();
}

StemPrefetcher& StemPrefetcher::instance()
{
    return sharedService (sharedPrefetcher, makeSharedPrefetcher);
}

void StemPrefetcher::addToShared (std::weak_ptr<StemSource> source)
{
    useSharedService (sharedPrefetcher, makeSharedPrefetcher,
                      [&source] (StemPrefetcher& prefetcher) { prefetcher.add (std::move (source)); });
}

void StemPrefetcher::releaseInstance()
{
    releaseSharedService (sharedPrefetcher);
}

void StemPrefetcher::add (std::weak_ptr<StemSource> source)
{
    const std::lock_guard<std::mutex> held (work->lock);
    // Nothing looks for duplicates: a source added twice is touched twice in each pass.
    work->entries.push_back (std::move (source));
}

void StemPrefetcher::touch (const StemSource& source, std::int64_t from, std::int64_t count)
{
    work->touch (source, from, count);
}

void StemPrefetcher::setTouchObserverForTesting (TouchObserver observer)
{
    work->touchObserver = std::move (observer);
}

std::vector<std::weak_ptr<StemSource>> StemPrefetcher::entriesForTesting() const
{
    const std::lock_guard<std::mutex> held (work->lock);
    return work->entries;
}

std::uint64_t StemPrefetcher::passesForTesting() const noexcept
{
    return work->passes.load();
}

} // namespace rev
