/*
 * Picks a starting room and level for a part from the room measured in its source. A usable
 * measurement leads through the decay table, then the part's list, to a room whose level is
 * matched to the measured one; otherwise the part's fixed default is used. Band powers of loaded
 * impulse responses are cached by id for the whole run.
 */
#include "rooms/DefaultRooms.h"

#include "rooms/IrCache.h"
#include "rooms/IrLibrary.h"
#include "rooms/RoomLevel.h"
#include "scene/StemKey.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace rev
{
namespace
{
constexpr float quietestMeasuredRoomDb = -35.0f;

// Nothing here locks the map, so calls that reach it must not overlap.
std::map<juce::String, IrBandPowers>& levelCache()
{
    static std::map<juce::String, IrBandPowers> cache;
    return cache;
}

juce::String middleListEntry (int part)
{
    const auto& list = defaultRoomLists()[static_cast<size_t> (std::clamp (part, 0, kStemCount - 1))];
    return list.isEmpty() ? juce::String() : list[list.size() / 2];
}
} // namespace

RoomChoice fixedDefaultRoom (int part)
{
    auto choice = partRoomDefaults (part);
    auto& library = IrLibrary::instance();
    // Without a pack there is nothing to check against, so the default is kept; with one, an
    // unknown room becomes an empty choice at level 0.
    if (choice.room.isNotEmpty() && library.pack() != nullptr && library.find (choice.room) == nullptr)
        return { {}, 0.0f };
    return choice;
}

juce::String closestRoomByDecay (int decayClass, RoomFamily family, float t60)
{
    auto& library = IrLibrary::instance();
    double best = 1e9;
    juce::String result;
    for (const auto& row : decayRoomTable())
    {
        if (row.decayClass != decayClass || (family != RoomFamily::any && row.family != family))
            continue;
        const auto* entry = library.find (row.id);
        if (entry == nullptr)
            continue;
        const double decay = entry->rt60 > 0.0f ? entry->rt60 : row.t60;
        // Distance is a ratio, not a difference: for t60 = 1 s, rooms of 0.5 s and 2 s are equally
        // far. t60 must be above zero, which roomForDecay ensures.
        const double distance = std::abs (std::log (std::max (decay, 0.05) / t60));
        if (distance < best)
        {
            best = distance;
            result = row.id;
        }
    }
    return result;
}

juce::String roomForDecay (int part, float t60)
{
    // Written as a negation so that NaN is turned away too.
    if (! (t60 > 0.0f))
        return {};
    const int decayClass = decayClassOf (t60);
    for (const auto family : preferredFamilies (part))
        if (auto name = closestRoomByDecay (decayClass, family, t60); name.isNotEmpty())
            return name;
    return closestRoomByDecay (decayClass, RoomFamily::any, t60);
}

// Only the band powers are cached, so one entry serves different measured rooms. Failures return 0
// and are not stored, so the next call tries to load again.
float irLevelMeasure (const juce::String& id, const StemSource::RoomInfo& room)
{
    auto& cache = levelCache();
    auto found = cache.find (id);
    if (found == cache.end())
    {
        IrLibrary::instance();
        double rate = 0.0;
        const auto samples = IrCache::load (id, rate);
        if (samples == nullptr)
            return 0.0f;
        const auto bands = irBandPowers (*samples, rate);
        if (! bands)
            return 0.0f;
        found = cache.emplace (id, *bands).first;
    }
    return levelThroughRoom (found->second, room);
}

// True means that irLevelMeasure answers for this id without loading.
bool irLevelMeasureHolds (const juce::String& id)
{
    return levelCache().count (id) > 0;
}

RoomChoice chooseDefaultRoom (const StemSource& source, int part)
{
    const auto& room = source.rooms[static_cast<size_t> (std::clamp (part, 0, kStemCount - 1))];
    if (! room.measured || room.roomDb < quietestMeasuredRoomDb)
        return fixedDefaultRoom (part);
    auto name = roomForDecay (part, room.t60);
    if (name.isEmpty())
        name = middleListEntry (part);
    if (name.isNotEmpty() && IrLibrary::instance().find (name) != nullptr)
        return { name, levelPercent (room.roomDb, irLevelMeasure (name, room)) };
    return fixedDefaultRoom (part);
}

} // namespace rev
