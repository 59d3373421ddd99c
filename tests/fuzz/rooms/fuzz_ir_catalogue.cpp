// Arbitrary bytes as a room pack's catalogue (two bytes of record count, then the catalogue text):
// the library either rejects the whole catalogue or takes one entry per record, each with a family,
// a name, its identifier made of the two, finite numbers and a place in the catalogue's order that
// its index gives back. The tags, the family label and the decay-time text the room views show, and
// the browser's sort over every entry, run on each catalogue taken.
#include "rooms/IrCatalogue.h"
#include "rooms/IrTags.h"
#include "rooms/RoomSearch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{
bool finite (const rev::IrInfo& entry)
{
    for (const auto value : { entry.length, entry.rt60, entry.predelayMs, entry.brightness, entry.spread })
        if (! std::isfinite (value))
            return false;
    for (const auto value : entry.envelope)
        if (! std::isfinite (value))
            return false;
    for (const auto value : entry.features)
        if (! std::isfinite (value))
            return false;
    return true;
}

/** Family, then name, naturally without regard to case, then the exact texts. */
bool inOrder (const rev::IrInfo& a, const rev::IrInfo& b)
{
    for (const auto order : { a.family.compareNatural (b.family, false), a.name.compareNatural (b.name, false),
                              a.family.compare (b.family), a.name.compare (b.name) })
        if (order != 0)
            return order < 0;
    return true;
}

void checkEntries (const rev::IrCatalogue& catalogue, size_t records)
{
    const auto& entries = catalogue.entries;
    if (entries.size() != records || catalogue.index.size() != records)
        __builtin_trap();
    std::set<int> packIndices;
    for (size_t position = 0; position < entries.size(); ++position)
    {
        const auto& entry = entries[position];
        if (entry.name.isEmpty() || entry.family.isEmpty() || entry.id != entry.family + "/" + entry.name
            || catalogue.indexOf (entry.id) != static_cast<int> (position) || ! finite (entry)
            || (! entry.features.empty() && ! entry.hasFeatures()) || entry.searchText != entry.searchText.toLowerCase())
            __builtin_trap();
        if (entry.packIndex < 0 || static_cast<size_t> (entry.packIndex) >= records || ! packIndices.insert (entry.packIndex).second)
            __builtin_trap();
        if (position > 0 && ! inOrder (entries[position - 1], entry))
            __builtin_trap();
        rev::IrInfo::FeatureRecord features {};
        (void) entry.readFeatures (features);
        (void) rev::irTags (entry);
        (void) rev::irCategoryName (entry.family);
        (void) rev::timeText (entry.rt60);
    }
}

void sortLikeTheBrowser (const rev::IrCatalogue& catalogue)
{
    std::vector<int> order, positions;
    std::vector<float> relevance;
    std::vector<double> distances;
    for (size_t i = 0; i < catalogue.entries.size(); ++i)
    {
        const auto& entry = catalogue.entries[i];
        order.push_back (static_cast<int> (i));
        positions.push_back (static_cast<int> (i));
        relevance.push_back (entry.brightness);
        distances.push_back (static_cast<double> (entry.rt60) - 1.0);
    }
    rev::sortRoomResults (order, positions, relevance, 1, rev::RoomOrder::similarity, distances);
    if (std::set<int> (order.begin(), order.end()).size() != catalogue.entries.size())
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto records = static_cast<size_t> (data[0] | (data[1] << 8));
    const std::string text (reinterpret_cast<const char*> (data) + 2, size - 2);
    const auto catalogue = rev::readIrCatalogue (text, records);
    if (catalogue == nullptr)
        return 0;
    checkEntries (*catalogue, records);
    sortLikeTheBrowser (*catalogue);
    return 0;
}
