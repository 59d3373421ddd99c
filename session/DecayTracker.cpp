#include "session/DecayTracker.h"

#include "app/DiagnosticLog.h"
#include "app/OutsideJson.h"
#include "app/OutsideNumber.h"
#include "analysis/AnalysisCache.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/ThreadPriority.h"
#include "scene/StemKey.h"
#include "session/ServicesMutex.h"
#include "platform/ModulePin.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace rev
{
namespace
{
    constexpr const char* trackerThreadName = "Sonavel room decay";

    std::atomic<DecayTracker*> sharedTracker { nullptr };

    /** What record 0x020D says went wrong with a source. */
    enum class Failure : std::int64_t { readingCache = 0, writingCache = 1, measuring = 2 };

    void logFailure (Failure failure)
    {
        diag::logIntegers (DecayTracker::failedRecord, { static_cast<std::int64_t> (failure) });
    }

    /** The computation of trackers that instance() makes; guarded by the services mutex. */
    DecayTracker::Computation& computationForNewTrackers()
    {
        static auto* computation = platform::makeForModuleLife<DecayTracker::Computation> (DecayTracker::computeTrack);
        return *computation;
    }

    /** A tracker for the process with its thread started (without a thread to be had, sources wait
        in its queue). Called under the services mutex. */
    DecayTracker* makeSharedTracker()
    {
        auto tracker = std::make_unique<DecayTracker> (computationForNewTrackers());
        tracker->start();
        return tracker.release();
    }

    juce::String partName (int part)
    {
        return kStemKeys[static_cast<std::size_t> (part)].key;
    }

    juce::var emptyCache()
    {
        auto* fresh = new juce::DynamicObject();
        fresh->setProperty ("version", DecayTracker::fileVersion);
        return fresh;
    }

    /** The cached tracks of a result folder: the parsed file when it is an object of the current
        version, else a new object holding only the version. `unavailable` says the file is there but
        could not be read now (so that it is not written over). */
    juce::var readCache (const juce::File& file, bool& unavailable)
    {
        const auto content = AnalysisCache::openFolder (file.getParentDirectory()).read (file.getFileName().toStdString(),
                                                                                          platform::ownpaths::decayCache.rule);
        unavailable = content.outcome == platform::OwnFile::Outcome::unavailable;
        if (! content.wasRead())
            return emptyCache();
        auto cache = OutsideJson::parse (juce::String::createStringFromData (content.bytes.data(), (int) content.bytes.size()));
        if (cache.getDynamicObject() != nullptr && OutsideNumber::toInt (cache["version"], 0) == DecayTracker::fileVersion)
            return cache;
        return emptyCache();
    }

    /** Seconds to the nearest thousandth, halves away from zero. */
    double thousandths (float seconds)
    {
        return std::round (static_cast<double> (seconds) * 1000.0) / 1000.0;
    }

    juce::var entryFor (const juce::String& key, const rvb::DecayTrack& track)
    {
        juce::Array<juce::var> values;
        values.ensureStorageAllocated (static_cast<int> (track.t60.size()));
        for (const auto value : track.t60)
            values.add (thousandths (value));
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("key", key);
        entry->setProperty ("start", track.start);
        entry->setProperty ("hop", track.hop);
        entry->setProperty ("t60", values);
        return entry;
    }

    /** A number with at most 15 decimal places and no trailing zeros past the first one (0.813,
        2.0): the framework's own writer prints the nearest double, 0.8129999999999999. */
    juce::String decimalText (double value)
    {
        auto text = juce::String::formatted ("%.15f", value);
        while (text.endsWith ("0") && ! text.fromLastOccurrenceOf (".", false, false).equalsIgnoreCase ("0"))
            text = text.dropLastCharacters (1);
        return text;
    }

    /** `value` as JSON on one line, with a blank after each colon and comma; doubles as decimalText,
        everything else as the framework writes it. */
    juce::String oneLineJson (const juce::var& value)
    {
        if (value.isDouble() && std::isfinite (static_cast<double> (value)))
            return decimalText (value);
        if (const auto* values = value.getArray())
        {
            juce::StringArray items;
            for (const auto& item : *values)
                items.add (oneLineJson (item));
            return "[" + items.joinIntoString (", ") + "]";
        }
        if (auto* object = value.getDynamicObject())
        {
            juce::StringArray members;
            for (const auto& property : object->getProperties())
                members.add (juce::JSON::toString (property.name.toString()) + ": " + oneLineJson (property.value));
            return "{" + members.joinIntoString (", ") + "}";
        }
        return juce::JSON::toString (value, true);
    }

    bool isNumber (const juce::var& value)
    {
        return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite (static_cast<double> (value));
    }

    /** A stored track in the form the tracker writes it: a finite start from 0 on, a positive hop,
        and at most one value per block of the part, each a finite number within the float range. Null for anything else (an edited or damaged file), which is then measured anew. */
    std::shared_ptr<const rvb::DecayTrack> trackFrom (const juce::var& entry, const StemSource& source)
    {
        const auto* values = entry["t60"].getArray();
        if (! isNumber (entry["start"]) || ! isNumber (entry["hop"]) || values == nullptr)
            return nullptr;
        auto track = std::make_shared<rvb::DecayTrack>();
        track->start = entry["start"];
        track->hop = entry["hop"];
        if (! (track->start >= 0.0 && track->hop > 0.0) || static_cast<std::int64_t> (values->size()) > rvb::decayTrackBlockCount (source.length, source.sampleRate))
            return nullptr;
        track->t60.reserve (static_cast<std::size_t> (values->size()));
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        for (const auto& value : *values)
        {
            if (! isNumber (value) || ! (std::abs (static_cast<double> (value)) <= largest))
                return nullptr;
            track->t60.push_back (static_cast<float> (static_cast<double> (value)));
        }
        return track;
    }
} // namespace

struct DecayTracker::Work
{
    explicit Work (Computation computationToUse) : computation (std::move (computationToUse)) {}

    /** The thread body: measures queued sources, sleeping while the queue is empty, until cancelled. */
    void run()
    {
        platform::lowerCurrentThreadPriority();
        while (auto source = takeNextLiveSource())
        {
            try
            {
                measure (*source);
            }
            catch (...)
            {
                logFailure (Failure::measuring); // the source stays without the rest of its tracks
            }
            source.reset();
            const std::lock_guard<std::mutex> held (mutex);
            measuring = false;
        }
    }

    /** The next queued source still alive, waiting while there is none; null once cancelled. */
    std::shared_ptr<StemSource> takeNextLiveSource()
    {
        std::unique_lock<std::mutex> held (mutex);
        for (;;)
        {
            if (cancel.load())
                return nullptr;
            while (! queue.empty())
            {
                auto source = queue.front().lock();
                queue.pop_front();
                if (source != nullptr)
                {
                    measuring = true;
                    return source;
                }
            }
            wake.wait (held);
        }
    }

    juce::var readCacheOf (const juce::File& file, bool& unavailable) const
    {
        try
        {
            return readCache (file, unavailable);
        }
        catch (...)
        {
            logFailure (Failure::readingCache);
            return emptyCache(); // measured again and written anew
        }
    }

    static void writeCache (const juce::File& file, const juce::var& cache)
    {
        try
        {
            const auto text = oneLineJson (cache);
            // Through a side file and one rename: a failed write keeps the old file.
            AnalysisCache::openFolder (file.getParentDirectory()).replace (file.getFileName().toStdString(),
                                                                           { text.toRawUTF8(), text.getNumBytesAsUTF8() });
        }
        catch (...)
        {
            logFailure (Failure::writingCache);
        }
    }

    void measure (const StemSource& source)
    {
        const auto file = source.folder.getChildFile (fileName);
        bool unavailable = false;
        auto cache = readCacheOf (file, unavailable);
        bool computed = false;
        for (int part = 0; part < StemSource::partCount; ++part)
        {
            if (cancel.load())
                break;
            if (! source.present[static_cast<std::size_t> (part)] || source.decayTrack (part) != nullptr)
                continue;

            const auto key = cacheKey (source.folder, part);
            const auto name = partName (part);
            const auto& entry = cache[name.toRawUTF8()];
            if (entry["key"].toString() == key)
                if (auto stored = trackFrom (entry, source))
                {
                    source.setDecayTrack (part, std::move (stored));
                    continue;
                }

            rvb::DecayTrack track;
            try
            {
                track = computation (source, part, cancel);
            }
            catch (const std::exception&)
            {
                continue; // out of memory for this part: it stays without a track
            }
            if (cancel.load())
                return; // a cut-short track is dropped, and nothing is written in this pass
            cache.getDynamicObject()->setProperty (name, entryFor (key, track));
            computed = true;
            source.setDecayTrack (part, std::make_shared<const rvb::DecayTrack> (std::move (track)));
        }
        if (computed && ! unavailable)
            writeCache (file, cache);
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> held (mutex);
            cancel.store (true);
        }
        wake.notify_all();
    }

    std::deque<std::weak_ptr<StemSource>> queue; // oldest first
    mutable std::mutex mutex;                    // guards queue and measuring
    std::condition_variable wake;
    bool measuring = false;
    std::atomic<bool> cancel { false };
    const Computation computation;
    std::atomic<std::uint64_t> adds { 0 };
};

DecayTracker::DecayTracker (Computation computationToUse) : work (std::make_shared<Work> (std::move (computationToUse)))
{
}

DecayTracker::~DecayTracker()
{
    work->stop();
    job.reset(); // waits up to stopTimeoutMs; a thread still measuring then finishes on its own `work`
}

bool DecayTracker::start()
{
    job = OwnedJob::startOrNull (trackerThreadName, [shared = work] (const std::atomic<bool>&) { shared->run(); },
                                 stopTimeoutMs);
    return job != nullptr;
}

DecayTracker& DecayTracker::instance()
{
    return sharedService (sharedTracker, makeSharedTracker);
}

void DecayTracker::addToShared (std::weak_ptr<StemSource> source)
{
    useSharedService (sharedTracker, makeSharedTracker, [&source] (DecayTracker& tracker) { tracker.add (std::move (source)); });
}

void DecayTracker::releaseInstance()
{
    releaseSharedService (sharedTracker);
}

void DecayTracker::setComputationForTesting (Computation computationToUse)
{
    const std::lock_guard<std::mutex> held (servicesMutex());
    computationForNewTrackers() = computationToUse ? std::move (computationToUse) : Computation (computeTrack);
}

void DecayTracker::add (std::weak_ptr<StemSource> source)
{
    {
        const std::lock_guard<std::mutex> held (work->mutex);
        work->queue.push_back (std::move (source));
        work->adds.fetch_add (1);
    }
    work->wake.notify_all();
}

std::uint64_t DecayTracker::addsForTesting() const noexcept
{
    return work->adds.load();
}

rvb::DecayTrack DecayTracker::computeTrack (const StemSource& source, int part, const std::atomic<bool>& cancel)
{
    const auto reader = [&source, part] (StemSource::Part kind) -> rvb::SignalReader {
        return [&source, part, kind] (std::int64_t start, std::int32_t count, float* left, float* right) {
            source.readPart (part, kind, start, count, left, right);
        };
    };
    return rvb::decayTrack (reader (StemSource::Part::dry), reader (StemSource::Part::room), source.length, source.sampleRate,
                            &cancel, trackOptions());
}

rvb::DecayTrackOptions DecayTracker::trackOptions()
{
    rvb::DecayTrackOptions options;
    options.minGapSeconds = 1.5;
    options.gapDepthDb = 35.0;
    options.gapHoldSeconds = 0.25;
    options.minSectionSeconds = 10.0;
    options.splitRatio = 1.8;
    options.mergeRatio = 1.8;
    options.extrapolateTail = true;
    return options;
}

juce::String DecayTracker::cacheKey (const juce::File& folder, int part)
{
    const auto dry = folder.getChildFile ("dry_" + partName (part) + ".wav");
    const auto room = folder.getChildFile ("room_" + partName (part) + ".wav");
    return juce::String (dry.getSize()) + ":" + juce::String (room.getSize()) + ":"
           + juce::String (room.getLastModificationTime().toMilliseconds());
}

bool DecayTracker::waitUntilIdleForTesting (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> held (work->mutex);
            if (work->queue.empty() && ! work->measuring)
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

} // namespace rev
