/*
 * Gathers the rooms a search can show and sorts result indices by relevance, distance or position.
 * The sort moves just the indices in `order`; the key vectors are looked up by index and stay as
 * they are.
 */
#include "rooms/RoomSearch.h"

#include "rooms/IrLibrary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rev
{
namespace
{
/** a before b, with every number before every NaN and NaNs equal among themselves. */
template <typename Value>
bool lessNumbersFirst (Value a, Value b)
{
    // With plain "<" a NaN would seem equal to every number, which breaks the consistent ordering
    // that std::stable_sort requires.
    if (std::isnan (a) || std::isnan (b))
        return ! std::isnan (a) && std::isnan (b);
    return a < b;
}

template <typename Value>
bool differ (Value a, Value b)
{
    // Two NaNs count as equal here, whereas "!=" would call them different.
    return lessNumbersFirst (a, b) || lessNumbersFirst (b, a);
}

void checkSizes (const std::vector<int>& order, const std::vector<int>& positions, const std::vector<float>& relevance,
                 const std::vector<double>& distances)
{
    for (const int k : order)
    {
        const auto index = static_cast<size_t> (k);
        // An empty `distances` is allowed and means there are none. Running before the sort, a
        // throw leaves `order` untouched.
        if (k < 0 || index >= positions.size() || index >= relevance.size() || (! distances.empty() && index >= distances.size()))
            throw std::invalid_argument ("sortRoomResults: result " + std::to_string (k) + " has no keys");
    }
}
} // namespace

std::vector<const IrInfo*> roomCandidates()
{
    auto& library = IrLibrary::instance();
    std::vector<const IrInfo*> entries;
    for (const auto& id : library.importedIrs())
        if (const auto* entry = library.importFile (id))
            entries.push_back (entry);
    return entries;
}

void sortRoomResults (std::vector<int>& order, const std::vector<int>& positions, const std::vector<float>& relevance,
                      int wordCount, RoomOrder mode, const std::vector<double>& distances)
{
    checkSizes (order, positions, relevance, distances);
    const bool similarity = mode == RoomOrder::similarity;
    const auto precedes = [&] (int x, int y) {
        const auto a = static_cast<size_t> (x);
        const auto b = static_cast<size_t> (y);
        const bool byDistance = similarity && ! distances.empty();
        // With search words the smaller relevance comes first, 0.1 before 0.4; equal relevance
        // falls through to the position. Similarity order ignores relevance and uses distances, or
        // positions when there are none.
        if (wordCount > 0 && differ (relevance[a], relevance[b]) && ! similarity)
            return lessNumbersFirst (relevance[a], relevance[b]);
        if (byDistance)
            return lessNumbersFirst (distances[a], distances[b]);
        return positions[a] < positions[b];
    };
    // Results with equal keys, such as two NaN distances, keep the order they came in.
    std::stable_sort (order.begin(), order.end(), precedes);
}

} // namespace rev
