// The makers of stem sources from finished analyses: one result folder (loadResults), or several
// loaded results joined on one timeline (mapClip).

#include "session/StemSource.h"

#include "analysis/ProcessOptions.h"
#include "analysis/ResultMeta.h"
#include "analysis/AnalysisCache.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "scene/StemKey.h"
#include "session/DecayTracker.h"
#include "session/StemPrefetcher.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace rev
{
namespace
{
    juce::String partsRateMessage()
    {
        // Shared by mapParts and mapRest, so a part file and the rest file at a wrong rate give
        // the same message and code.
        return withErrorCode ("The processed parts don't match the audio's sample rate.", 106);
    }

    /** A JSON number as a float, held inside the float range; `fallback` for anything else. */
    float numberOr (const juce::var& value, float fallback)
    {
        // Only true JSON numbers pass. A missing member arrives as a void var and gives the
        // fallback, and so does a numeric string such as "0.8", which var would otherwise convert.
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return fallback;
        const auto number = static_cast<double> (value);
        // This test has to come before the clamp: every comparison with NaN is false, so
        // std::clamp would hand it through unchanged.
        if (std::isnan (number))
            return fallback;
        // Converting a double outside the float range is undefined, so the value is limited first:
        // 1e300 becomes the largest float, about 3.4e38.
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        return static_cast<float> (std::clamp (number, -largest, largest));
    }

    /** A part's member of "stems": "t60" always; "roomDb" and "spectrum" only when "roomDb" is there. */
    StemSource::RoomInfo roomFrom (const juce::var& entry)
    {
        StemSource::RoomInfo room;
        // An entry that is missing or not an object yields void for each member, so the room then
        // keeps its defaults.
        room.t60 = numberOr (entry["t60"], 0.0f);
        if (! entry.hasProperty ("roomDb"))
            return room;
        room.measured = true;
        room.roomDb = numberOr (entry["roomDb"], -120.0f);
        if (const auto* levels = entry["spectrum"].getArray())
        {
            // The shorter of the two sizes wins: of 40 levels only the first 30 are read, and
            // after 12 levels the other 18 bands stay 0.
            const auto count = std::min (levels->size(), static_cast<int> (room.spectrum.size()));
            for (int band = 0; band < count; ++band)
                room.spectrum[static_cast<std::size_t> (band)] = numberOr (levels->getReference (band), 0.0f);
        }
        return room;
    }

    /** Maps the parts that have both files; false (with the message in `error`) on the first part
        that cannot be mapped or has another rate. */
    /** Whether the folder holds the name as anything but a folder (a link or a FIFO there is
        refused when it is mapped, and so fails the load). */
    bool holds (const platform::OwnFolder& folder, const std::string& name)
    {
        const auto found = folder.entry (name);
        return found && found->type != platform::OwnFolder::Type::folder;
    }

    // Needs source.sampleRate to be set already, since each file is checked against it. Parts are
    // stored as they pass, so after a false return the source may hold some of them and must be
    // dropped by the caller.
    bool mapParts (StemSource& source, const platform::OwnFolder& folder, const juce::var& stems, juce::String& error)
    {
        for (int part = 0; part < StemSource::partCount; ++part)
        {
            const juce::String key (kStemKeys[static_cast<std::size_t> (part)].key);
            const auto dryName = platform::ownpaths::nameOf (platform::ownpaths::partAudio, key.toStdString());
            const auto roomName = platform::ownpaths::nameOf (platform::ownpaths::roomAudio, key.toStdString());
            // A part with only one of its two files counts as absent, not as an error: its readers
            // stay null and `present` stays false.
            if (! holds (folder, dryName) || ! holds (folder, roomName))
                continue;

            auto dry = openMappedWav (folder, dryName, error);
            auto room = openMappedWav (folder, roomName, error);
            // Both files are known to exist here, so a failed mapping ends the whole load instead
            // of skipping the part.
            if (dry == nullptr || room == nullptr)
                return false;
            if (! StemSource::sameRate (dry->sampleRate, source.sampleRate) || ! StemSource::sameRate (room->sampleRate, source.sampleRate))
            {
                error = partsRateMessage();
                return false;
            }

            const auto index = static_cast<std::size_t> (part);
            // Keeps the layout partReaders[p × 2 + k] with dry as 0 and room as 1: part 2 fills
            // slots 4 and 5.
            source.partReaders[index * 2] = std::move (dry);
            source.partReaders[index * 2 + 1] = std::move (room);
            source.present[index] = true;
            source.rooms[index] = roomFrom (stems[key.toRawUTF8()]);
        }
        return true;
    }

    /** Maps "rest.wav" when there is one; false (with the message in `error`) when it cannot be
        mapped or has another rate. */
    bool mapRest (StemSource& source, const platform::OwnFolder& folder, juce::String& error)
    {
        const auto name = platform::ownpaths::nameOf (platform::ownpaths::restAudio);
        // Having no rest file is a success; restReader simply stays null.
        if (! holds (folder, name))
            return true;
        source.restReader = openMappedWav (folder, name, error);
        if (source.restReader == nullptr)
            return false;
        if (! StemSource::sameRate (source.restReader->sampleRate, source.sampleRate))
        {
            error = partsRateMessage();
            return false;
        }
        return true;
    }

    // Takes the source's rate and length from the mapped file. Both makers call it before any rate
    // comparison, because those compare with the rate set here.
    bool mapAudio (StemSource& source, const platform::OwnFolder& folder, const std::string& name, juce::String& error)
    {
        source.sourceReader = openMappedWav (folder, name, error);
        if (source.sourceReader == nullptr)
            return false;
        source.sampleRate = source.sourceReader->sampleRate;
        source.length = source.sourceReader->lengthInSamples;
        return true;
    }
} // namespace

std::shared_ptr<StemSource> StemSource::loadResults (const juce::File& folder, juce::String& error)
{
    // The local pointer is the only owner until the registrations at the end, so each early return
    // destroys the source and with it the readers mapped so far.
    auto source = std::make_shared<StemSource>();
    source->folder = folder;
    const auto opened = AnalysisCache::openFolder (folder);
    if (! mapAudio (*source, opened, platform::ownpaths::nameOf (platform::ownpaths::sourceAudio), error))
        return nullptr;

    // Metadata is optional: absent members read as void, so `single` becomes false and the stems
    // lookups give unmeasured rooms.
    const auto meta = ResultMeta::read (opened).json;
    source->single = meta["mode"].toString() == "single";
    source->strength = ProcessOptions::strengthFromName (meta["strength"].toString());
    if (! mapParts (*source, opened, meta["stems"], error))
        return nullptr;

    source->processed = std::find (source->present.begin(), source->present.end(), true) != source->present.end();
    if (! source->processed)
    {
        error = withErrorCode ("This analysis has no processed parts.", 107);
        return nullptr;
    }
    if (! mapRest (*source, opened, error))
        return nullptr;

    // Envelopes come before the registrations because a source may no longer change once others
    // can reach it, apart from its play position and decay tracks.
    source->computeEnvelopes (nullptr);
    StemPrefetcher::addToShared (source);
    DecayTracker::addToShared (source);
    return source;
}

std::shared_ptr<StemSource> StemSource::mapClip (const juce::File& audio, std::vector<Stretch>&& given, juce::String& error)
{
    auto pieces = std::move (given);
    given.clear();
    std::erase_if (pieces, [] (const Stretch& piece) {
        // The null test must stay first, as the later tests and the limit below read through the
        // pointer.
        if (piece.source == nullptr || ! piece.source->processed || piece.start >= piece.end)
            return true;
        // The limit is in frames at the piece's own rate: at 44100 Hz, 172800 s give 7,620,480,000
        // frames.
        const auto limit = maxTimelineSeconds * piece.source->sampleRate;
        // Written as a negated "within" so that a NaN limit drops the piece. Converting to double
        // before taking the absolute value avoids the overflow that the lowest 64-bit integer
        // would cause.
        const auto far = [limit] (std::int64_t frame) { return ! (std::abs (static_cast<double> (frame)) <= limit); };
        // The order matters: the sum with the length is formed only after the offset itself has
        // passed the limit.
        return far (piece.offset) || far (piece.start) || far (piece.end) || far (piece.offset + piece.source->length);
    });
    if (pieces.empty())
    {
        error = withErrorCode ("Nothing of this clip has been processed.", 108);
        return nullptr;
    }
    // Stable, so pieces with equal starts keep the order they were given in, which also settles
    // which one counts as first below.
    std::stable_sort (pieces.begin(), pieces.end(), [] (const Stretch& a, const Stretch& b) { return a.start < b.start; });

    auto source = std::make_shared<StemSource>();
    if (audio != juce::File())
    {
        source->folder = audio.getParentDirectory();
        if (! mapAudio (*source, AnalysisCache::openFolder (source->folder), audio.getFileName().toStdString(), error))
            return nullptr;
    }
    else
    {
        const auto& first = *pieces.front().source;
        source->folder = first.folder;
        source->sampleRate = first.sampleRate;
        // Reaches to the end of the data, not to `end`: a piece at offset 1000 with 5000 frames
        // makes the length at least 6000, even if it hands over earlier. The length never drops
        // below 0.
        for (const auto& piece : pieces)
            source->length = std::max (source->length, piece.offset + piece.source->length);
    }

    std::size_t longest = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        // Compares with the audio file's rate or, without one, the first piece's, so frames can be
        // mapped between timelines by an offset alone.
        if (! sameRate (piece.source->sampleRate, source->sampleRate))
        {
            error = withErrorCode ("A processed stretch doesn't match the clip's sample rate.", 109);
            return nullptr;
        }
        for (std::size_t part = 0; part < source->present.size(); ++part)
            source->present[part] = source->present[part] || piece.source->present[part];
        // The strict comparison keeps the earlier piece on a tie: ranges of 300, 400 and 400
        // frames choose index 1.
        if (piece.end - piece.start > pieces[longest].end - pieces[longest].start)
            longest = i;
    }

    // Refers to the sub-source, not to the vector element, so it stays valid when the pieces move
    // into `stretches`, which keep the sub-source alive.
    const auto& widest = *pieces[longest].source;
    source->rooms = widest.rooms;
    source->strength = widest.strength;
    source->single = widest.single;
    // Holds without a search, since the filter above kept only processed pieces.
    source->processed = true;
    source->stretches = std::move (pieces);

    // Has to follow the stretches: a combined source has no part readers of its own and reads its
    // parts through them.
    source->computeEnvelopes (nullptr);
    StemPrefetcher::addToShared (source);
    return source;
}

} // namespace rev
