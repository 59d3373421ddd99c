#include "session/DecayTracker.h"

#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"
#include "scene/StemKey.h"
#include "session/ServicesMutex.h"

#include <cmath>
#include <limits>
#include <thread>

namespace rev
{
namespace
{
    constexpr const char* trackerThreadName = "Sonavel room decay";

    std::atomic<DecayTracker*> sharedTracker { nullptr };

    /** The computation of trackers that instance() makes; guarded by the services mutex. */
    DecayTracker::Computation& computationForNewTrackers()
    {
        static auto* computation = new DecayTracker::Computation (DecayTracker::computeTrack);
        return *computation;
    }

    juce::String partName (int part)
    {
        return kStemKeys[static_cast<std::size_t> (part)].key;
    }

    /** The cached tracks of a result folder: the parsed file when it is an object of the current
        version, else a new object holding only the version. */
    juce::var readCache (const juce::File& file)
    {
        auto cache = juce::JSON::parse (file.loadFileAsString());
        if (cache.getDynamicObject() != nullptr && static_cast<int> (cache["version"]) == DecayTracker::fileVersion)
            return cache;
        auto* fresh = new juce::DynamicObject();
        fresh->setProperty ("version", DecayTracker::fileVersion);
        return fresh;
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

DecayTracker::DecayTracker (Computation computationToUse)
    : juce::Thread (trackerThreadName), computation (std::move (computationToUse))
{
}

DecayTracker::~DecayTracker()
{
    cancel.store (true);
    stopThread (stopTimeoutMs);
}

DecayTracker& DecayTracker::instance()
{
    return sharedService (sharedTracker, [] {
        auto* tracker = new DecayTracker (computationForNewTrackers());
        tracker->startThread (juce::Thread::Priority::low);
        return tracker;
    });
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
        const std::lock_guard<std::mutex> held (queueMutex);
        queue.push_back (std::move (source));
        adds.fetch_add (1);
    }
    notify();
}

void DecayTracker::run()
{
    platform::setCurrentThreadName (trackerThreadName);
    platform::lowerCurrentThreadPriority();
    while (! threadShouldExit())
    {
        auto source = takeNextLiveSource();
        if (source == nullptr)
        {
            wait (-1);
            continue;
        }
        measure (*source);
        source.reset();
        const std::lock_guard<std::mutex> held (queueMutex);
        measuring = false;
    }
}

std::shared_ptr<StemSource> DecayTracker::takeNextLiveSource()
{
    const std::lock_guard<std::mutex> held (queueMutex);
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
    return nullptr;
}

bool DecayTracker::stopping() const
{
    return threadShouldExit() || cancel.load();
}

void DecayTracker::measure (const StemSource& source)
{
    const auto file = source.folder.getChildFile (fileName);
    auto cache = readCache (file);
    bool computed = false;
    for (int part = 0; part < StemSource::partCount; ++part)
    {
        if (threadShouldExit())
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
        if (stopping())
            return; // a cut-short track is dropped, and nothing is written in this pass
        cache.getDynamicObject()->setProperty (name, entryFor (key, track));
        computed = true;
        source.setDecayTrack (part, std::make_shared<const rvb::DecayTrack> (std::move (track)));
    }
    if (computed)
        file.replaceWithText (oneLineJson (cache), false, false, "\r\n"); // a failed write keeps the old file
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
            const std::lock_guard<std::mutex> held (queueMutex);
            if (queue.empty() && ! measuring)
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

} // namespace rev
