#include "session/StemPrefetcher.h"

#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"
#include "session/ServicesMutex.h"

#include <algorithm>

namespace rev
{
namespace
{
    constexpr const char* prefetchThreadName = "Sonavel prefetch";
    constexpr int stopTimeoutMs = 2000;

    std::atomic<StemPrefetcher*> sharedPrefetcher { nullptr };
} // namespace

StemPrefetcher::StemPrefetcher() : juce::Thread (prefetchThreadName) {}

StemPrefetcher::~StemPrefetcher()
{
    stopThread (stopTimeoutMs);
}

StemPrefetcher& StemPrefetcher::instance()
{
    return sharedService (sharedPrefetcher, [] {
        auto* prefetcher = new StemPrefetcher();
        prefetcher->startThread (juce::Thread::Priority::low);
        return prefetcher;
    });
}

void StemPrefetcher::releaseInstance()
{
    releaseSharedService (sharedPrefetcher);
}

void StemPrefetcher::add (std::weak_ptr<StemSource> source)
{
    const std::lock_guard<std::mutex> held (lock);
    entries.push_back (std::move (source));
}

void StemPrefetcher::run()
{
    platform::setCurrentThreadName (prefetchThreadName);
    platform::lowerCurrentThreadPriority();
    while (! threadShouldExit())
    {
        touchLiveSources();
        passes.fetch_add (1);
        wait (passIntervalMs);
    }
}

void StemPrefetcher::touchLiveSources()
{
    std::vector<std::shared_ptr<StemSource>> live;
    {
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
        const auto span = static_cast<std::int64_t> ((behindSeconds + aheadSeconds) * rate);
        touch (*source, source->playPosition.load (std::memory_order_relaxed) - behind, span);
    }
    // `live` goes here: a source that only the pass still held is destroyed on this thread.
}

void StemPrefetcher::touch (const StemSource& source, std::int64_t from, std::int64_t count)
{
    const auto to = from + count;
    const auto first = std::max<std::int64_t> (from, 0);
    touchReader (source.sourceReader, first, to);
    touchReader (source.restReader, first, to);
    for (const auto& reader : source.partReaders)
        touchReader (reader, first, to);

    for (const auto& stretch : source.stretches)
        if (stretch.offset < to && from < stretch.offset + stretch.source->length)
            touch (*stretch.source, from - stretch.offset, count);
}

void StemPrefetcher::touchReader (const MappedReader& reader, std::int64_t first, std::int64_t to)
{
    if (reader == nullptr)
        return;
    const auto end = std::min<std::int64_t> (to, reader->lengthInSamples);
    const auto mapped = reader->getMappedSection();
    for (auto frame = first; frame < end; frame += touchStrideFrames)
    {
        if (! mapped.contains (frame))
            continue;
        reader->touchSample (frame); // reads the frame's first byte into a process-wide sum
        if (touchObserver)
            touchObserver (*reader, frame);
    }
}

void StemPrefetcher::setTouchObserverForTesting (TouchObserver observer)
{
    touchObserver = std::move (observer);
}

std::vector<std::weak_ptr<StemSource>> StemPrefetcher::entriesForTesting() const
{
    const std::lock_guard<std::mutex> held (lock);
    return entries;
}

} // namespace rev
